# Sources of patterns/, listed one per line.
set(QX_SOURCES
)
