# Temporary stand-ins, removed as the real definitions land.
set(QX_SOURCES
)
