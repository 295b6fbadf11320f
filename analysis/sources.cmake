# analysis/ holds three subsystems, each listing its own sources.
set(QX_SOURCES)
include(${PROJECT_SOURCE_DIR}/analysis/sources_pipeline_tempo.cmake)
include(${PROJECT_SOURCE_DIR}/analysis/sources_ornaments_articulation_key.cmake)
include(${PROJECT_SOURCE_DIR}/analysis/sources_voices_chords.cmake)
