# Temporary stand-ins, removed as the real definitions land.
set(QX_SOURCES
  pending/notation_stubs.cpp
  pending/quantize_stubs.cpp
  pending/analysis_tempo_stubs.cpp
  pending/analysis_ornament_stubs.cpp
  pending/patterns_stubs.cpp
)
