#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Small file helpers for the fuzz targets and the whole-program mutation
// check; standard library only, so that both builds can use them.
namespace qxfuzz {

// Writes the bytes to name in the working directory; false when that failed.
bool WriteFile(const char* name, const uint8_t* data, size_t size);
bool WriteFile(const char* name, const std::string& text);
// The whole file into bytes; false when it cannot be read.
bool ReadFile(const char* name, std::string& bytes);
// True when the file has at least two bytes, the first one first and the last
// one last (read without loading the file: a score can be large).
bool FramedBy(const char* name, char first, char last);
// True when the file ends with text (read without loading the file).
bool EndsWith(const char* name, const std::string& text);
// Makes name a link to /dev/null: traces the program writes there cost
// nothing. False when the link could not be made.
bool LinkToNull(const char* name);

}  // namespace qxfuzz
