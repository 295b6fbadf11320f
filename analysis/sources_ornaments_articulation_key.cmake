# Sources of analysis/: ornament detection, articulation (slurs, staccato)
# and key detection.
list(APPEND QX_SOURCES
  analysis/ornaments.cpp
  analysis/articulation.cpp
  analysis/key_detect.cpp
)
