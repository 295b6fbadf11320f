# Tests of core/.
set(QX_TESTS
  tests/core/fraction_test.cpp
  tests/core/time_convert_test.cpp
  tests/core/musical_object_test.cpp
  tests/core/voice_index_test.cpp
  tests/core/object_pool_test.cpp
  tests/core/text_writer_test.cpp
)
