# Sources of midi/, listed one per line.
set(QX_SOURCES
  midi/midi_stream.cpp
  midi/track.cpp
  midi/track_reader.cpp
  midi/event_listing.cpp
  midi/midi_file.cpp
)
