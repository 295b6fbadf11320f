# Sources of midi/, listed one per line.
set(QX_SOURCES
)
