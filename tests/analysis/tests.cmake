# Tests of analysis/.
set(QX_TESTS
)
