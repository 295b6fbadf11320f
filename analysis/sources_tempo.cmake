# Sources of analysis/ (tempo).
list(APPEND QX_SOURCES
)
