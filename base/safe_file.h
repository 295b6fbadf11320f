#pragma once

#include <cstdio>
#include <string>

#include "base/file_ptr.h"

// Writes a file so that a failed, killed or out-of-memory run never leaves it
// half written: the data go to a temporary file beside it (a fresh name made
// with O_EXCL, so nothing planted there is followed), which is flushed to the
// disk and renamed over the file only when every write succeeded.
// - A symbolic link stays a link: the file at the end of it is replaced.
// - The file keeps its permission bits and, where the system allows, owner.
// - A file that exists but may not be written is left alone: one the running
//   user may not write, or one without any write permission bit (root may
//   write anything, but a file made read-only is meant to stay as it is).
// - Something other than a plain file (a device such as /dev/full, a pipe)
//   cannot be replaced and is written in place.
// - A temporary that was not committed is removed by the destructor, at
//   std::exit and on SIGINT, SIGTERM and SIGHUP (not on SIGKILL).
class TSafeFile {
 public:
  TSafeFile() = default;
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;
  ~TSafeFile();  // closes; removes the temporary unless committed

  // False when nothing could be opened (nothing has changed then).
  // inPlaceWhenFolderLocked: when the folder lets no temporary be made but the
  // file exists and may be written, the file itself is opened and truncated,
  // as a plain fopen(name, "w") would do.
  bool Open(const std::string& name, bool inPlaceWhenFolderLocked);
  std::FILE* Stream() const { return stream.get(); }
  // Flushes the data to the disk and puts the file in place; closes the
  // stream. False when a write, the flush, the close or the rename failed:
  // the file is then as it was (written in place: as far as the data got).
  bool Commit();

 private:
  FilePtr stream;
  std::string target;     // the file written: name, or the end of its links
  std::string temporary;  // empty when writing in place
  bool syncable = false;  // a plain file, which fsync can flush
  int slot = -1;          // the temporary's place in the list removed at exit
};
