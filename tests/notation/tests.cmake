# Tests of notation/.
set(QX_TESTS
)
