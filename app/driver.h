#pragma once

// The whole program: banner, options, configuration, the per-file conversion.
// Returns the exit code.
int RunQuaverix(int argc, char** argv);
