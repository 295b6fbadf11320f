# Tests of patterns/.
set(QX_TESTS
  tests/patterns/spattern_test.cpp
  tests/patterns/pattern_match_test.cpp
)
