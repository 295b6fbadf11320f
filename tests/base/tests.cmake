# Tests of base/.
set(QX_TESTS
  tests/base/console_test.cpp
  tests/base/inifile_test.cpp
  tests/base/safe_file_test.cpp
  tests/base/delete_linked_test.cpp
  tests/base/heap_tuning_test.cpp
  tests/base/task_pool_test.cpp
)
