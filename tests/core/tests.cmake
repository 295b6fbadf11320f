# Tests of core/.
set(QX_TESTS
)
