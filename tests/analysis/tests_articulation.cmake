# Tests of analysis/ (articulation).
list(APPEND QX_TESTS
)
