# Sources of quantize/, listed one per line.
set(QX_SOURCES
  quantize/mask_file.cpp
  quantize/q_track.cpp
  quantize/tag_list.cpp
  quantize/q_midi_file.cpp
  quantize/attack_points.cpp
  quantize/durations.cpp
  quantize/voices.cpp
)
