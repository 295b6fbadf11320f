# Sources of analysis/ (tempo).
list(APPEND QX_SOURCES
  analysis/h_note.cpp
  analysis/h_track.cpp
  analysis/h_midi.cpp
  analysis/click_track.cpp
  analysis/onset_stats.cpp
  analysis/tempo_track.cpp
  analysis/beat_tracker.cpp
)
