# Tests of app/.
set(QX_TESTS
)
