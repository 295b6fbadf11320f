#pragma once

#include <cstdio>
#include <string>

#include "base/console.h"
#include "tests/support/test_support.h"

// Feeds text to standard input for the lifetime of the object; the console
// questions of this process then read it. Afterwards standard input is empty.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& text) {
    const std::filesystem::path file = ScratchDir("stdin") / "input.txt";
    WriteText(file, text);
    ok_ = std::freopen(file.string().c_str(), "r", stdin) != nullptr;
  }
  ~StdinFrom() { std::freopen("/dev/null", "r", stdin); }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Sets the dialogue mode for one test and restores interactive mode after it.
class ScopedMode {
 public:
  explicit ScopedMode(bool interactive) { gInteractive = interactive; }
  ~ScopedMode() { gInteractive = true; }
  ScopedMode(const ScopedMode&) = delete;
  ScopedMode& operator=(const ScopedMode&) = delete;
};
