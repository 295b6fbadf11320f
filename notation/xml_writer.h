#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Bytes of outside text (a track name) as XML character data in UTF-8: valid
// UTF-8 stays, any other byte is read as Latin-1 (what older MIDI files use),
// control characters become blanks, and & < > " ' become their entities.
std::string XmlEscaped(const std::string& bytes);

// Writes an XML document to a stream, each element on a line of its own,
// indented by its depth. Names and attribute texts are the caller's literals
// or formatted numbers; outside text goes through XmlEscaped in Text.
class TXmlWriter {
 public:
  explicit TXmlWriter(std::FILE* out) : out(out) {}
  TXmlWriter(const TXmlWriter&) = delete;
  TXmlWriter& operator=(const TXmlWriter&) = delete;

  // A line as it stands (the declaration and the document type).
  void Line(const char* text);
  // <name attributes>; attributes begins with a blank when not empty.
  void Open(const char* name, const char* attributes = "");
  // Closes the element opened last.
  void Close();
  // <name attributes/>
  void Empty(const char* name, const char* attributes = "");
  // <name>text</name>, the text escaped.
  void Text(const char* name, const std::string& text);
  void Number(const char* name, long long value);
  // Elements still open (0 once the document is complete).
  size_t Depth() const { return open.size(); }

 private:
  void Indent();

  std::FILE* out;
  std::vector<const char*> open;  // literals
};
