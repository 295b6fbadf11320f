# Tests of midi/.
set(QX_TESTS
  tests/midi/track_test.cpp
  tests/midi/track_reader_test.cpp
  tests/midi/midi_file_test.cpp
  tests/midi/event_listing_test.cpp
)
