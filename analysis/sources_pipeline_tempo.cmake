# Sources of analysis/: the analysis pipeline of the file object and tempo
# detection (click tracks, inter-onset statistics, beats, the tempo track).
list(APPEND QX_SOURCES
  analysis/h_note.cpp
  analysis/h_track.cpp
  analysis/h_midi.cpp
  analysis/click_track.cpp
  analysis/onset_stats.cpp
  analysis/tempo_track.cpp
  analysis/beat_tracker.cpp
)
