# analysis/ is built by three groups of files, each listing its own sources.
set(QX_SOURCES)
include(${PROJECT_SOURCE_DIR}/analysis/sources_articulation.cmake)
include(${PROJECT_SOURCE_DIR}/analysis/sources_tempo.cmake)
include(${PROJECT_SOURCE_DIR}/analysis/sources_ornaments.cmake)
