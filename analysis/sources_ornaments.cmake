# Sources of analysis/ (ornaments).
list(APPEND QX_SOURCES
  analysis/ornaments.cpp
  analysis/chords.cpp
  analysis/voice_count.cpp
)
