/*
 * Loads a MIDI file into memory in two steps and reads big-endian integers from it at a cursor.
 * Open reads the head and keeps the handle, ReadRest appends what remains and lets the handle go,
 * and OpenBytes and OpenView work without a file. Reads go through view and viewSize, so
 * ViewOwnBytes must follow when bytes changes.
 */
#include "midi/midi_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

bool TMidiStream::Open(const std::string& name, size_t head) {
  Close();
  // Without O_NONBLOCK the open itself would wait for a pipe's writer.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  file.reset(fdopen(fd, "rb"));
  if (!file) {
    ::close(fd);
    return false;
  }
  fileSize = static_cast<size_t>(st.st_size);
  bytes.resize(head < fileSize ? head : fileSize);
  // The second resize drops what a short read left unfilled, so Size counts only bytes really
  // read.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
  ViewOwnBytes();
  if (std::ferror(file.get())) {
    Close();
    return false;
  }
  open = true;
  return true;
}

bool TMidiStream::ReadRest() {
  if (!file) return open;
  const size_t have = bytes.size();
  if (fileSize > have) {
    bytes.resize(fileSize);
    // The handle still stands behind the head, so reading continues at have.
    bytes.resize(have + std::fread(bytes.data() + have, 1, fileSize - have, file.get()));
    ViewOwnBytes();
  }
  // Taken before reset, which gives up the handle that holds the error flag.
  const bool failed = std::ferror(file.get()) != 0;
  file.reset();
  if (failed) Close();
  return !failed;
}

void TMidiStream::OpenBytes(const uint8_t* data, size_t size) {
  Close();
  if (data && size > 0) bytes.assign(data, data + size);
  ViewOwnBytes();
  open = true;
}

void TMidiStream::OpenView(const TMidiStream& owner) {
  Close();
  view = owner.view;
  viewSize = owner.viewSize;
  open = owner.open;
}

void TMidiStream::Close() {
  file.reset();
  fileSize = 0;
  bytes.clear();
  bytes.shrink_to_fit();
  ViewOwnBytes();
  pos = 0;
  open = false;
}

void TMidiStream::Seek(long offset) {
  if (offset < 0 || static_cast<unsigned long>(offset) > viewSize) {
    // A negative offset also lands here, so the next read fails instead of restarting at byte 0.
    pos = viewSize;
  } else {
    pos = static_cast<size_t>(offset);
  }
}

bool TMidiStream::ReadU16(uint16_t& value) {
  uint8_t b[2];
  value = 0;
  if (!ReadBytes(b, 2)) return false;
  // Bytes 0x01 0xE0 give 0x01E0, which is 480.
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
