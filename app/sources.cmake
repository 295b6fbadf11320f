# Sources of app/, listed one per line.
set(QX_SOURCES
  app/driver.cpp
)
