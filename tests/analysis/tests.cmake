# Tests of analysis/, in the groups of its source lists.
set(QX_TESTS)
include(${PROJECT_SOURCE_DIR}/tests/analysis/tests_pipeline_tempo.cmake)
include(${PROJECT_SOURCE_DIR}/tests/analysis/tests_ornaments_articulation_key.cmake)
include(${PROJECT_SOURCE_DIR}/tests/analysis/tests_voices_chords.cmake)
