/*
 * Passes the command line unchanged to RunQuaverix and exits with its result.
 */
#include "app/driver.h"

int main(int argc, char** argv) { return RunQuaverix(argc, argv); }
