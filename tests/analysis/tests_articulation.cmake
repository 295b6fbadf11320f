# Tests of analysis/ (articulation).
list(APPEND QX_TESTS
  tests/analysis/articulation_test.cpp
  tests/analysis/key_detect_test.cpp
)
