# Sources of core/, listed one per line.
set(QX_SOURCES
  core/fraction.cpp
  core/time_convert.cpp
  core/musical_object.cpp
  core/meta_object.cpp
)
