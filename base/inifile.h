#pragma once

#include <cstdio>
#include <string>

// One KEY=VALUE line, or a comment (key "REMARK"), of the configuration file.
class TInientry {
 public:
  TInientry(const char* key, const char* value);
  TInientry(const TInientry&) = delete;
  TInientry& operator=(const TInientry&) = delete;
  virtual ~TInientry();

  void SetValue(const char* value);
  void SetNext(TInientry* entry) { next = entry; }
  void Write(std::FILE* out) const { Write(out, "\n"); }
  // The entry as a line ended by lineEnd.
  void Write(std::FILE* out, const char* lineEnd) const;

  std::string key;
  std::string value;          // for a verbatim entry the whole line
  TInientry* next = nullptr;  // the file object owns the list
  // A line the reader takes nothing from (a blank line, a section header, a
  // lone ";"): kept only to be written back as it was; Find never finds it.
  bool verbatim = false;
};

// The configuration file as an ordered list of entries; saved on destruction
// when a default was added.
class TInifile {
 public:
  explicit TInifile(const char* filename);  // null: nothing read or written
  TInifile(const TInifile&) = delete;
  TInifile& operator=(const TInifile&) = delete;
  virtual ~TInifile();

  void Read();
  TInientry* Find(const char* key) const;
  // The stored value, or the default (offered for adding); null only when the
  // key is missing and the default is null. The text belongs to this object
  // or to the caller's default.
  const char* GetValue(const char* key, const char* defaultValue);
  void Save();

  std::string filename;
  bool hasFilename = false;
  TInientry* first = nullptr;  // owns the list
  bool modified = false;
  // How the file was written, so that a save writes it the same way: with a
  // UTF-8 byte-order mark in front, and the line end it used first.
  bool byteOrderMark = false;
  std::string lineEnd = "\n";
};

// The one configuration object of the run (borrowed): set by its owner, the
// driver, and read everywhere else through GetInifile.
extern TInifile* gInifile;
TInifile* GetInifile();
