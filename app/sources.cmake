# Sources of app/, listed one per line.
set(QX_SOURCES
  app/console.cpp
  app/inifile.cpp
  app/driver.cpp
)
