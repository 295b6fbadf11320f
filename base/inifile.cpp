#include "base/inifile.h"

#include <cctype>
#include <cstring>

#include "base/console.h"
#include "base/delete_linked.h"
#include "base/file_ptr.h"
#include "base/safe_file.h"

TInifile* gInifile = nullptr;

namespace {

constexpr const char* kRemark = "REMARK";
constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";

// One whole line without its line end: a line feed, a carriage return, or
// both as "\r\n". end receives the line end (empty at the end of the file).
// False at the end of the file when nothing was read.
bool ReadLine(std::FILE* in, std::string& line, std::string& end) {
  line.clear();
  end.clear();
  int c = std::getc(in);
  if (c == EOF) return false;
  while (c != EOF && c != '\n' && c != '\r') {
    line.push_back(static_cast<char>(c));
    c = std::getc(in);
  }
  if (c == '\n') {
    end = "\n";
  } else if (c == '\r') {
    end = "\r";
    const int after = std::getc(in);
    if (after == '\n') {
      end = "\r\n";
    } else if (after != EOF) {
      std::ungetc(after, in);
    }
  }
  return true;
}

// The first blank-delimited word of text; false when it holds none.
bool FirstWord(const std::string& text, std::string& word) {
  size_t begin = 0;
  while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  if (begin == text.size()) return false;
  size_t end = begin;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  word = text.substr(begin, end - begin);
  return true;
}

}  // namespace

TInientry::TInientry(const char* key, const char* value)
    : key(key ? key : ""), value(value ? value : "") {}

TInientry::~TInientry() = default;

void TInientry::SetValue(const char* newValue) { value = newValue ? newValue : ""; }

void TInientry::Write(std::FILE* out, const char* lineEnd) const {
  if (verbatim) {
    std::fprintf(out, "%s%s", value.c_str(), lineEnd);
  } else if (key == kRemark) {
    std::fprintf(out, ";%s%s", value.c_str(), lineEnd);
  } else {
    std::fprintf(out, "%s=%s%s", key.c_str(), value.c_str(), lineEnd);
  }
}

TInifile::TInifile(const char* name) : filename(name ? name : ""), hasFilename(name != nullptr) {
  Read();
}

TInifile::~TInifile() {
  if (modified) Save();
  DeleteLinked(first, &TInientry::next);
}

void TInifile::Read() {
  if (!hasFilename) return;
  FilePtr in(std::fopen(filename.c_str(), "r"));
  if (!in) {
    Message("Warning: Could not open ");
    Message("%s", filename.c_str());
    Message("!\n");
    return;
  }
  TInientry* last = first;
  while (last && last->next) last = last->next;
  auto append = [&](const char* key, const char* value) {
    TInientry* entry = new TInientry(key, value);
    if (last) {
      last->SetNext(entry);
    } else {
      first = entry;
    }
    last = entry;
    return entry;
  };
  std::string line;
  std::string end;
  bool firstLine = true;
  bool endSeen = false;
  while (ReadLine(in.get(), line, end)) {
    if (firstLine && line.compare(0, 3, kByteOrderMark) == 0) {
      line.erase(0, 3);
      byteOrderMark = true;
    }
    firstLine = false;
    // Entries hold C strings: a NUL byte ends what the line says.
    line.resize(std::strlen(line.c_str()));
    if (!endSeen && !end.empty()) {
      lineEnd = end;
      endSeen = true;
    }
    const size_t semicolon = line.find(';');
    const size_t equals = line.find('=');
    const bool keyLine = equals != std::string::npos && equals < semicolon;
    if (!keyLine) {
      // A comment line ";text" is a remark; any other line without a key
      // (blank, a section header, a lone ";", an indented comment) is kept
      // as it stands.
      if (semicolon == 0 && line.size() > 1) {
        append(kRemark, line.c_str() + 1);
      } else {
        append("", line.c_str())->verbatim = true;
      }
      continue;
    }
    if (semicolon != std::string::npos) {
      const std::string remark = line.substr(semicolon + 1);
      line.resize(semicolon);
      if (!remark.empty()) append(kRemark, remark.c_str());
    }
    // A value part without a word is kept as it stands, usually empty.
    std::string value = line.substr(equals + 1);
    std::string word;
    if (FirstWord(value, word)) value = word;
    std::string key = line.substr(0, equals);
    if (FirstWord(key, word)) key = word;
    append(key.c_str(), value.c_str());
  }
}

TInientry* TInifile::Find(const char* key) const {
  if (!key) return nullptr;
  // Keys are read as C strings and hold no NUL: strcmp compares them whole,
  // without measuring key again for every entry.
  for (TInientry* entry = first; entry; entry = entry->next) {
    if (!entry->verbatim && std::strcmp(entry->key.c_str(), key) == 0) return entry;
  }
  return nullptr;
}

const char* TInifile::GetValue(const char* key, const char* defaultValue) {
  TInientry* entry = Find(key);
  if (entry && !entry->value.empty()) return entry->value.c_str();
  if (!defaultValue) return nullptr;
  const std::string question =
      Format("%s is missing/empty in %s, add default?", key ? key : "", filename.c_str());
  if (std::strcmp(AskYesNo(question.c_str(), "y"), "yes") == 0) {
    modified = true;
    if (entry) {
      entry->SetValue(defaultValue);
    } else {
      TInientry* added = new TInientry(key, defaultValue);
      added->SetNext(first);
      first = added;
    }
  }
  return defaultValue;
}

// Through a temporary file, so that a failed save leaves the old file as it
// was; a read-only file is not written at all, and when only the folder is
// locked the file is written in place. A save that fails says nothing.
void TInifile::Save() {
  if (hasFilename) {
    TSafeFile out;
    if (out.Open(filename, /*inPlaceWhenFolderLocked=*/true)) {
      if (byteOrderMark) std::fputs(kByteOrderMark, out.Stream());
      for (const TInientry* entry = first; entry; entry = entry->next) {
        entry->Write(out.Stream(), lineEnd.c_str());
      }
      out.Commit();
    }
  }
  modified = false;
}

TInifile* GetInifile() { return gInifile; }
