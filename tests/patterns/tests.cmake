# Tests of patterns/.
set(QX_TESTS
)
