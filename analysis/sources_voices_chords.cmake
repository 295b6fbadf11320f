# Sources of analysis/: the voice-count profile and chord marking.
list(APPEND QX_SOURCES
  analysis/voice_count.cpp
  analysis/chords.cpp
)
