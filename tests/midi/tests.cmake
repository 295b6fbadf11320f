# Tests of midi/.
set(QX_TESTS
)
