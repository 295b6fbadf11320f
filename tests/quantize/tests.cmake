# Tests of quantize/.
set(QX_TESTS
)
