# Sources of patterns/, listed one per line.
set(QX_SOURCES
  patterns/spattern.cpp
  patterns/pattern_match.cpp
)
