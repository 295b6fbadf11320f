/*
 * Parses a score text back into voices and events whose times are exact fractions. ReadScore
 * empties the result and hands the text to a Reader, whose cursor moves forward over the outer
 * braces, then voice by voice and token by token. Voice stamps each event with the running
 * position, and notes and rests then push that position on. The first mismatch stores a reason
 * with its byte offset and returns false up through the callers.
 */
#include "tests/support/score_reader.h"

#include <cctype>
#include <cstdio>
#include <numeric>

// Moves the sign to the numerator and reduces: 6/-8 becomes -6/8, then -3/4. Equality compares the
// two fields directly, so it relies on this single form.
ScoreTime::ScoreTime(int64_t numerator, int64_t denominator) : num(numerator), den(denominator) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const int64_t g = std::gcd(num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  if (num == 0) den = 1;
}

ScoreTime ScoreTime::operator+(ScoreTime other) const {
  // Dividing before multiplying keeps the common denominator small: 1/4 + 1/6 gives 4 / 2 * 6 =
  // 12, so 3/12 + 2/12 = 5/12.
  const int64_t l = den / std::gcd(den, other.den) * other.den;
  return ScoreTime(num * (l / den) + other.num * (l / other.den), l);
}

// Cross-multiplying keeps the order only because the constructor leaves no negative denominator.
bool ScoreTime::operator<(ScoreTime other) const { return num * other.den < other.num * den; }

bool ScoreTime::IsMultipleOf(ScoreTime grid) const {
  // (num/den) / (g.num/g.den) is whole.
  return grid.num != 0 && (num * grid.den) % (den * grid.num) == 0;
}

std::string ScoreTime::Text() const {
  char text[48];
  std::snprintf(text, sizeof text, "%lld/%lld", static_cast<long long>(num),
                static_cast<long long>(den));
  return text;
}

namespace {

class Reader {
 public:
  Reader(const std::string& text, std::string* error) : s_(text), error_(error) {}

  bool Score(std::vector<ScoreVoice>* voices) {
    if (!Take("{")) return Fail("no \"{\" at the start");
    // Tried first, because an empty voice has no number to read. A miss leaves the cursor in place
    // for Voice.
    if (Take("[(* empty voice *)]")) {
      voices->push_back(ScoreVoice());
    } else {
      do {
        ScoreVoice voice;
        if (!Voice(&voice)) return false;
        // Voices finished before a later failure stay in the result, so callers must look at the
        // return value.
        voices->push_back(voice);
      } while (Take(",\n"));
    }
    if (!Take("}") || at_ != s_.size()) return Fail("no \"}\" at the end");
    return true;
  }

 private:
  bool Voice(ScoreVoice* voice) {
    int number = 0;
    int length = 0;
    // sscanf does not count %n, and it still returns 1 when the text after the number differs.
    // Only a length above 0 proves that the whole header matched.
    if (std::sscanf(s_.c_str() + at_, "(* voice %d *)[%n", &number, &length) != 1 || length == 0) {
      return Fail("no voice header");
    }
    at_ += static_cast<size_t>(length);
    voice->number = number;
    ScoreTime position;
    bool inChord = false;
    bool chordFirst = false;
    while (!Take("]")) {
      if (at_ >= s_.size()) return Fail("the voice does not end");
      const size_t start = at_;
      ScoreEvent event;
      // Taken before the token can move the position, so a note or rest carries the time at which
      // it begins.
      event.start = position;
      const char c = s_[at_];
      if (c == '\n') {
        ++at_;
        continue;
      }
      if (Take("(*")) {
        const size_t end = s_.find("*)", at_);
        if (end == std::string::npos) return Fail("an open comment");
        at_ = end + 2;
        event.kind = ScoreEvent::kComment;
      } else if (c == '\\') {
        ++at_;
        while (at_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[at_]))) ++at_;
        const std::string name = s_.substr(start + 1, at_ - start - 1);
        if (name == "tempo" || name == "meter" || name == "key") {
          if (!Bracketed() || !Take(" ")) return Fail("a tag without its blank");
          event.kind = ScoreEvent::kTag;
        } else if (name == "slur") {
          // Only the opening is consumed here; the notes inside become events of their own, and
          // the closing ") " is a later mark.
          if (!Take("(")) return Fail("\\slur without \"(\"");
        } else if (name == "staccBegin" || name == "staccEnd") {
          if (!Take(" ")) return Fail("a staccato mark without its blank");
        } else if (name == "text") {
          if (!Bracketed() || !Take("(")) return Fail("an ornament without \"(\"");
        } else {
          return Fail("an unknown tag");
        }
      } else if (Take(") ") || Take("} ")) {
        if (s_[start] == '}') inChord = false;
      } else if (c == '{') {
        ++at_;
        inChord = true;
        // Marks that the next note leads the chord and is the one to advance the voice.
        chordFirst = true;
      } else if (c == ',') {
        ++at_;
      } else if (c == '_') {
        ++at_;
        if (!Duration(&event.duration) || !Take(" ")) return Fail("a rest without its duration");
        event.kind = ScoreEvent::kRest;
        position = position + event.duration;
      } else if (c >= 'a' && c <= 'g') {
        ++at_;
        // The order is letter, accidental, minus sign, digits: "c#-1*3/8" is read as c, #, -, 1
        // and then the duration.
        if (at_ < s_.size() && (s_[at_] == '#' || s_[at_] == '&')) ++at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        if (!Digits()) return Fail("a note without its octave");
        if (!Duration(&event.duration) || !Take("  ")) return Fail("a note without its duration");
        // In a chord of two quarters at 0, the first note moves the position to 1/4. The second is
        // a member whose start is therefore 1/4, although it sounds with the first.
        if (inChord && !chordFirst) {
          event.kind = ScoreEvent::kMember;
        } else {
          event.kind = ScoreEvent::kNote;
          position = position + event.duration;
          chordFirst = false;
        }
      } else {
        return Fail("an unknown character");
      }
      event.text = s_.substr(start, at_ - start);
      while (!event.text.empty() && event.text.back() == ' ') event.text.pop_back();
      voice->events.push_back(event);
    }
    return true;
  }

  // "*n/m" or "/m".
  bool Duration(ScoreTime* duration) {
    // A missing numerator counts as 1, so "/4" is 1/4 and "*3/8" is 3/8.
    long long n = 1;
    long long d = 0;
    int length = 0;
    if (Take("*")) {
      if (std::sscanf(s_.c_str() + at_, "%lld%n", &n, &length) != 1) return false;
      at_ += static_cast<size_t>(length);
    }
    if (!Take("/") || std::sscanf(s_.c_str() + at_, "%lld%n", &d, &length) != 1 || d <= 0) {
      return false;
    }
    at_ += static_cast<size_t>(length);
    *duration = ScoreTime(n, d);
    return true;
  }

  bool Digits() {
    const size_t start = at_;
    while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
    return at_ > start;
  }

  // "<...>"
  bool Bracketed() {
    if (!Take("<")) return false;
    const size_t end = s_.find('>', at_);
    if (end == std::string::npos) return false;
    at_ = end + 1;
    return true;
  }

  // Moves the cursor only on a full match, so callers can try alternatives in turn. At the end of
  // the text the comparison is cut short and fails.
  bool Take(const char* what) {
    const std::string w(what);
    if (s_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }

  // Returns false so that callers can fail in one statement. The offset is where the cursor
  // stopped, which may lie behind the start of the faulty token.
  bool Fail(const char* reason) {
    if (error_) *error_ = std::string(reason) + " at byte " + std::to_string(at_);
    return false;
  }

  const std::string& s_;
  std::string* error_;
  size_t at_ = 0;
};

}  // namespace

bool ReadScore(const std::string& text, std::vector<ScoreVoice>* voices, std::string* error) {
  voices->clear();
  return Reader(text, error).Score(voices);
}
