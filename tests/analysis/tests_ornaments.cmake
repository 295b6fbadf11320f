# Tests of analysis/ (ornaments).
list(APPEND QX_TESTS
  tests/analysis/ornaments_test.cpp
  tests/analysis/chords_test.cpp
  tests/analysis/voice_count_test.cpp
)
