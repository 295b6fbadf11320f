# Tests of notation/.
set(QX_TESTS
  tests/notation/note_notation_test.cpp
  tests/notation/tag_notation_test.cpp
  tests/notation/track_writer_test.cpp
  tests/notation/file_writer_test.cpp
  tests/notation/musicxml_writer_test.cpp
)
