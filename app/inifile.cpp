#include "app/inifile.h"

#include <cctype>
#include <cstring>

#include "app/console.h"
#include "core/file_ptr.h"

TInifile* gInifile = nullptr;

namespace {

constexpr const char* kRemark = "REMARK";
constexpr size_t kLineLength = 255;

// One line of at most 255 characters without its line feed. A longer line
// loses the character at which it was cut; the rest comes as the next line.
// False at the end of the file when nothing was read.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  int c = std::getc(in);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (line.size() == kLineLength) break;
    line.push_back(static_cast<char>(c));
    c = std::getc(in);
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

void TInientry::Write(std::FILE* out) const {
  if (key == kRemark) {
    std::fprintf(out, ";%s\n", value.c_str());
  } else {
    std::fprintf(out, "%s=%s\n", key.c_str(), value.c_str());
  }
}

TInifile::TInifile(const char* name) : filename(name ? name : ""), hasFilename(name != nullptr) {
  Read();
}

TInifile::~TInifile() {
  if (modified) Save();
  while (first) {
    TInientry* rest = first->next;
    delete first;
    first = rest;
  }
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
  };
  std::string line;
  while (ReadLine(in.get(), line)) {
    const size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) {
      const std::string remark = line.substr(semicolon + 1);
      line.resize(semicolon);
      if (!remark.empty()) append(kRemark, remark.c_str());
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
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
    if (std::strcmp(entry->key.c_str(), key) == 0) return entry;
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

// The list goes to "<name>.tmp" first and replaces the file only when every
// write succeeded, so a full disk cannot leave a truncated configuration.
void TInifile::Save() {
  if (hasFilename) {
    const std::string temporary = filename + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out) {
      bool ok = true;
      for (const TInientry* entry = first; entry; entry = entry->next) entry->Write(out);
      if (std::ferror(out)) ok = false;
      if (std::fclose(out) != 0) ok = false;
      if (ok && std::rename(temporary.c_str(), filename.c_str()) != 0) ok = false;
      if (!ok) std::remove(temporary.c_str());
    }
  }
  modified = false;
}

TInifile* GetInifile() { return gInifile; }
