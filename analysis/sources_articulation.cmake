# Sources of analysis/ (articulation).
list(APPEND QX_SOURCES
)
