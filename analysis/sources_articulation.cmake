# Sources of analysis/ (articulation).
list(APPEND QX_SOURCES
  analysis/articulation.cpp
  analysis/key_detect.cpp
)
