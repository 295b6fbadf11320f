# Sources of analysis/ (ornaments).
list(APPEND QX_SOURCES
)
