# Tests of app/.
set(QX_TESTS
  tests/app/driver_test.cpp
  tests/app/program_test.cpp
  tests/app/conversion_test.cpp
  tests/app/performance_test.cpp
  tests/app/threads_test.cpp
  tests/app/score_timeline_test.cpp
  tests/app/examples_test.cpp
  tests/app/install_test.cpp
  tests/app/include_layers_test.cpp
)
