/*
 * Writes, reads and checks files by name, turning a failure to open, seek or transfer into a false
 * result.
 */
#include "fuzz/scratch_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/file_ptr.h"

namespace qxfuzz {

bool WriteFile(const char* name, const uint8_t* data, size_t size) {
  FilePtr out(std::fopen(name, "wb"));
  if (!out) return false;
  if (size > 0 && std::fwrite(data, 1, size, out.get()) != size) return false;
  // Buffered bytes may be written only at the close, so its result counts; release prevents a
  // second close by FilePtr.
  return std::fclose(out.release()) == 0;
}

bool WriteFile(const char* name, const std::string& text) {
  return WriteFile(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool ReadFile(const char* name, std::string& bytes) {
  FilePtr in(std::fopen(name, "rb"));
  if (!in) return false;
  bytes.clear();
  char block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, in.get())) > 0) bytes.append(block, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  return !std::ferror(in.get());
}

bool FramedBy(const char* name, char first, char last) {
  FilePtr in(std::fopen(name, "rb"));
  if (!in) return false;
  const int head = std::fgetc(in.get());
  // An empty file fails the seek, and a one-byte file lands at offset 0, so one byte cannot serve
  // as both ends.
  if (std::fseek(in.get(), -1, SEEK_END) != 0 || std::ftell(in.get()) < 1) return false;
  const int tail = std::fgetc(in.get());
  return head == static_cast<unsigned char>(first) && tail == static_cast<unsigned char>(last);
}

bool EndsWith(const char* name, const std::string& text) {
  FilePtr in(std::fopen(name, "rb"));
  if (!in || text.empty()) return false;
  const long size = static_cast<long>(text.size());
  // A file shorter than text fails here, since the seek would land before its start.
  if (std::fseek(in.get(), -size, SEEK_END) != 0) return false;
  std::string tail(text.size(), '\0');
  return std::fread(&tail[0], 1, tail.size(), in.get()) == tail.size() && tail == text;
}

bool LinkToNull(const char* name) {
  std::error_code error;
  std::filesystem::remove(name, error);
  std::filesystem::create_symlink("/dev/null", name, error);
  return !error;
}

}  // namespace qxfuzz
