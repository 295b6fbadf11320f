// libFuzzer target: the whole conversion of one MIDI file in silent mode (see
// fuzz/conversion_run.h for how an input also chooses its settings).

#include <cstddef>
#include <cstdint>

#include "fuzz/conversion_run.h"
#include "fuzz/fuzz_support.h"

namespace {

bool Prepare() {
  qxfuzz::EnterScratchDir();
  if (!qxfuzz::LinkTraceFilesToNull()) qxfuzz::Fail("cannot link the trace files to /dev/null");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qxfuzz::PrepareFlags(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Prepare();
  (void)ready;
  if (const char* fault = qxfuzz::ConvertAndCheck(data, size)) qxfuzz::Fail(fault);
  return 0;
}
