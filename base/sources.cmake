# Sources of base/, listed one per line.
set(QX_SOURCES
  base/console.cpp
  base/heap_tuning.cpp
  base/inifile.cpp
  base/safe_file.cpp
  base/task_pool.cpp
)
