set(QX_TESTS)
include(${PROJECT_SOURCE_DIR}/tests/analysis/tests_articulation.cmake)
include(${PROJECT_SOURCE_DIR}/tests/analysis/tests_tempo.cmake)
include(${PROJECT_SOURCE_DIR}/tests/analysis/tests_ornaments.cmake)
