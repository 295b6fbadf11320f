# Tests of analysis/: the analysis pipeline and tempo detection.
list(APPEND QX_TESTS
  tests/analysis/h_midi_test.cpp
  tests/analysis/click_track_test.cpp
  tests/analysis/onset_stats_test.cpp
  tests/analysis/tempo_track_test.cpp
  tests/analysis/beat_tracker_test.cpp
)
