# Tests of analysis/: the voice-count profile and chord marking.
list(APPEND QX_TESTS
  tests/analysis/voice_count_test.cpp
  tests/analysis/chords_test.cpp
)
