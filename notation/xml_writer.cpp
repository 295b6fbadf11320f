// A small writer of indented XML and the escaping of outside text.
#include "notation/xml_writer.h"

namespace {

// Characters XML 1.0 admits, less the controls, which a name has no use for.
bool Printable(uint32_t c) {
  // Tab, line feed and carriage return fall here too, so an escaped text cannot break its line.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  // Surrogates reach this test: ED A0 80 passes DecodeUtf8 as 0xD800, being a well-formed
  // three-byte sequence by its bit pattern.
  if (c >= 0xD800 && c < 0xE000) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the UTF-8 sequence at text[i] and its length; 0 when the
// bytes there are not a valid (shortest) sequence.
size_t DecodeUtf8(const std::string& text, size_t i, uint32_t* c) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;
  // C0 and C1 are left out as lead bytes because they could only spell values below 0x80, which
  // take one byte.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    value = b & 0x1F;
    least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    value = b & 0x0F;
    least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    value = b & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if (!Continuation(next)) return 0;
    // Each continuation byte adds six low bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    value = (value << 6) | (next & 0x3F);
  }
  // Refuses longer spellings than needed: E0 80 80 decodes to 0, below the 0x800 that three bytes
  // must reach.
  if (value < least) return 0;
  *c = value;
  return length;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string XmlEscaped(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    uint32_t c = 0;
    size_t length = DecodeUtf8(bytes, i, &c);
    if (length == 0 || !Printable(c)) {
      // Not UTF-8 (or a character XML does not take): the byte as Latin-1.
      c = static_cast<unsigned char>(bytes[i]);
      // Only the one byte is consumed, so decoding starts afresh at the next: in E9 74 the E9
      // becomes U+00E9, written as C3 A9, and the 74 stays a plain t.
      length = 1;
    }
    i += length;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // The second test is for the Latin-1 fallback, which can yield a control such as 0x00 or
      // 0x85.
      default: AppendUtf8(out, Printable(c) ? c : ' ');
    }
  }
  return out;
}

void TXmlWriter::Indent() {
  for (size_t i = 0; i < open.size(); ++i) std::fputs("  ", out);
}

void TXmlWriter::Line(const char* text) {
  Indent();
  std::fputs(text, out);
  std::fputs("\n", out);
}

void TXmlWriter::Open(const char* name, const char* attributes) {
  Indent();
  std::fprintf(out, "<%s%s>\n", name, attributes);
  // Pushed after Indent, so the start tag stands at its parent's depth. Only the pointer is kept:
  // the name must outlive the matching Close.
  open.push_back(name);
}

void TXmlWriter::Close() {
  if (open.empty()) return;
  const char* name = open.back();
  // Popped before Indent, so that the end tag lines up with its start tag.
  open.pop_back();
  Indent();
  std::fprintf(out, "</%s>\n", name);
}

void TXmlWriter::Empty(const char* name, const char* attributes) {
  Indent();
  std::fprintf(out, "<%s%s/>\n", name, attributes);
}

void TXmlWriter::Text(const char* name, const std::string& text) {
  Indent();
  // A zero byte in the text has become a blank by now, so c_str() does not end early.
  std::fprintf(out, "<%s>%s</%s>\n", name, XmlEscaped(text).c_str(), name);
}

void TXmlWriter::Number(const char* name, long long value) {
  Indent();
  std::fprintf(out, "<%s>%lld</%s>\n", name, value, name);
}
