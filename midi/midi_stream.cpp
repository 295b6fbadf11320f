#include "midi/midi_stream.h"

#include <cstdio>
#include <cstring>

#include "core/file_ptr.h"

bool TMidiStream::Open(const std::string& name) {
  Close();
  FilePtr file(std::fopen(name.c_str(), "rb"));
  if (!file) return false;
  // Read in blocks rather than trusting a size from seeking: the data read is
  // what the file holds, however it ends.
  uint8_t block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
    bytes.insert(bytes.end(), block, block + got);
  }
  if (std::ferror(file.get())) {
    bytes.clear();
    return false;
  }
  open = true;
  return true;
}

void TMidiStream::OpenBytes(const uint8_t* data, size_t size) {
  Close();
  if (data && size > 0) bytes.assign(data, data + size);
  open = true;
}

void TMidiStream::Close() {
  bytes.clear();
  bytes.shrink_to_fit();
  pos = 0;
  open = false;
}

void TMidiStream::Seek(long offset) {
  if (offset < 0 || static_cast<unsigned long>(offset) > bytes.size()) {
    pos = bytes.size();
  } else {
    pos = static_cast<size_t>(offset);
  }
}

bool TMidiStream::ReadU16(uint16_t& value) {
  uint8_t b[2];
  value = 0;
  if (!ReadBytes(b, 2)) return false;
  value = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return true;
}

bool TMidiStream::ReadU32(uint32_t& value) {
  uint8_t b[4];
  value = 0;
  if (!ReadBytes(b, 4)) return false;
  value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
          (static_cast<uint32_t>(b[2]) << 8) | b[3];
  return true;
}
