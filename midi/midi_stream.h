#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/file_ptr.h"

// A MIDI file held in memory and read through one bounded cursor: every read
// checks the bytes that are left, so no file can make a read leave the buffer.
class TMidiStream {
 public:
  // Opens a plain file and reads its first head bytes (fewer when it is
  // shorter); ReadRest reads the rest, so a file can be looked at before it
  // is loaded. False, with nothing open, when it cannot be opened or read, or
  // when it is no plain file: a device such as /dev/zero would never end and
  // a pipe without a writer would never answer, so nothing of them is read.
  bool Open(const std::string& name, size_t head);
  // As many bytes as the file held when it was opened, not more; true at
  // once for bytes handed over. False (and closed) after a read error.
  bool ReadRest();
  // Uses bytes as the file (tests and in-memory readers).
  void OpenBytes(const uint8_t* data, size_t size);
  // Reads the bytes of owner through a cursor of its own, so that chunks can
  // be read side by side; owner must stay open and unchanged meanwhile.
  void OpenView(const TMidiStream& owner);
  bool IsOpen() const { return open; }
  void Close();

  // Moves the cursor; a position past the end leaves the stream at its end.
  void Seek(long offset);
  long Tell() const { return static_cast<long>(pos); }
  bool AtEnd() const { return pos >= viewSize; }
  size_t Size() const { return viewSize; }
  size_t Left() const { return pos < viewSize ? viewSize - pos : 0; }
  // The bytes held; offset plus length within Size().
  const uint8_t* Bytes(size_t offset) const { return view + offset; }
  // False at the end of the data (the byte is then 0). Inline, as the
  // variable-length quantity below: a chunk is read byte by byte.
  bool ReadByte(uint8_t& byte) {
    if (pos >= viewSize) {
      byte = 0;
      return false;
    }
    byte = view[pos++];
    return true;
  }
  // Reads n bytes; false (and nothing read) when fewer are left.
  bool ReadBytes(uint8_t* out, size_t n) {
    if (n > Left()) return false;
    for (size_t i = 0; i < n; ++i) out[i] = view[pos + i];
    pos += n;
    return true;
  }
  // Big-endian integers of 2 and 4 bytes; false at the end of the data.
  bool ReadU16(uint16_t& value);
  bool ReadU32(uint32_t& value);
  // A variable-length quantity of at most four bytes; a fourth byte that still
  // has its continuation bit ends the quantity all the same.
  bool ReadVarLen(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = 0;
      if (!ReadByte(b)) return false;
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    return true;
  }

 private:
  // After every change of bytes: what the reads see.
  void ViewOwnBytes() {
    view = bytes.data();
    viewSize = bytes.size();
  }

  std::vector<uint8_t> bytes;  // empty in a view
  const uint8_t* view = nullptr;  // bytes, or a view's owner's
  size_t viewSize = 0;
  size_t pos = 0;
  bool open = false;
  FilePtr file;         // open from Open to ReadRest
  size_t fileSize = 0;  // the size it had when it was opened
};
