# Tests of quantize/.
set(QX_TESTS
  tests/quantize/mask_file_test.cpp
  tests/quantize/attack_points_test.cpp
  tests/quantize/triplet_check_test.cpp
  tests/quantize/durations_test.cpp
  tests/quantize/voices_test.cpp
  tests/quantize/q_midi_file_test.cpp
)
