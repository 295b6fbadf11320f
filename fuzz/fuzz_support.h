#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratch_files.h"

// What the fuzz targets share: a scratch directory of their own and quiet,
// cheap output, so that an input costs the conversion and little else.
namespace qxfuzz {

// Creates a fresh directory (on /dev/shm where there is one) and makes it the
// working directory; it is removed when the process ends normally. Called at
// the first input, so that a -jobs parent, which runs none, stays where it is.
const std::string& EnterScratchDir();
// For LLVMFuzzerInitialize. The targets work in their scratch directory, so
// the paths on the command line (corpus folders, -artifact_prefix,
// -exact_artifact_path, -dict) are made absolute, and findings go to the
// starting directory unless -artifact_prefix says otherwise. Adds
// -close_fd_mask=3 unless the command line gives one: libFuzzer then sends the
// program's standard output and error to /dev/null and keeps its own and the
// sanitizers' reports on the real standard error (-close_fd_mask=0 shows the
// program's output).
void PrepareFlags(int* argc, char*** argv);
// Ends the run as a finding with a reason on the real standard error.
[[noreturn]] void Fail(const char* what);

}  // namespace qxfuzz
