# Tests of analysis/: ornaments, articulation and key detection.
list(APPEND QX_TESTS
  tests/analysis/ornaments_test.cpp
  tests/analysis/articulation_test.cpp
  tests/analysis/key_detect_test.cpp
)
