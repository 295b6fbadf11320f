# Sources of notation/, listed one per line.
set(QX_SOURCES
)
