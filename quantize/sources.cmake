# Sources of quantize/, listed one per line.
set(QX_SOURCES
)
