# Sources of core/, listed one per line.
set(QX_SOURCES
)
