# Tests of analysis/ (tempo).
list(APPEND QX_TESTS
)
