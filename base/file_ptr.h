#pragma once

#include <cstdio>
#include <memory>

// A C stream closed when its owner goes: RAII for the files the program reads
// and writes with the printf family.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
