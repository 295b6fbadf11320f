# Sources of analysis/, listed one per line.
set(QX_SOURCES
)
