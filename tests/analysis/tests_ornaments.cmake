# Tests of analysis/ (ornaments).
list(APPEND QX_TESTS
)
