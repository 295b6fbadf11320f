# Tests of notation/.
set(QX_TESTS
  tests/notation/note_notation_test.cpp
  tests/notation/tag_notation_test.cpp
  tests/notation/track_writer_test.cpp
  tests/notation/file_writer_test.cpp
  tests/notation/score_reader_test.cpp
  tests/notation/musicxml_writer_test.cpp
)

# MuseScore 3 (mscore3, Debian package musescore3, which run_tests.sh installs
# when it is missing) reads the MusicXML export of the example, a piece of
# ornaments and meters and a few generated performances, and the notes it
# writes back equal those of the score one for one. Without mscore3 the test
# fails; it is never skipped.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME MusicXml.MuseScoreReadsEveryNoteOfTheScore
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/musicxml_check.py
    $<TARGET_FILE:quaverix> ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/musicxml_check)
set_tests_properties(MusicXml.MuseScoreReadsEveryNoteOfTheScore PROPERTIES
  TIMEOUT 900 LABELS musescore)
