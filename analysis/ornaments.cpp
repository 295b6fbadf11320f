#include "analysis/ornaments.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "analysis/h_note.h"
#include "analysis/h_track.h"
#include "base/console.h"
#include "base/inifile.h"
#include "core/meta_object.h"
#include "core/time_convert.h"
#include "midi/track.h"
#include "quantize/q_midi_file.h"

namespace {

struct Keyword {
  const char* text;
  int16_t value;
};

const Keyword kKeywords[] = {
    {"C_SINGLE", 1},          {"C_TWO", 2},
    {"C_THREE", 3},           {"C_FOUR", 4},
    {"C_MANY", 5},            {"DIR_UNDEF", 0},
    {"DIR_FUZZY", 1},         {"DIR_DOWN", 2},
    {"DIR_STAY", 3},          {"DIR_ALTERNATE", 4},
    {"DIR_UP", 5},            {"DECRESC", 1},
    {"CRESC", 2},             {"A_SMALL_UP", 1},
    {"A_SMALL_DOWN", 2},      {"A_SMALL_ALTER", 3},
    {"A_BIG_UP", 4},          {"A_BIG_DOWN", 5},
    {"A_BIG_ALTER", 6},       {"META_GRACE_AT_ONSET", 2},
    {"META_GRACE_PRE_ONSET", 4}, {"META_TRILL", 8},
    {"META_GLISSANDO", 16},   {"META_TURN", 32},
    {"META_MORDENT_UP", 64},  {"META_MORDENT_DOWN", 128},
};

// The brackets are mixed in some of these; the field parser accepts both.
const char* const kDefaultTemplates[8] = {
    "(C_SINGLE,0,0,DECRESC,0,META_GRACE_AT_ONSET}",
    "{C_SINGLE,0,0,CRESC,0,META_GRACE_PRE_ONSET}",
    "{C_TWO,DIR_UP,DIR_STAY,0,A_SMALL_UP,META_MORDENT_UP}",
    "{C_TWO,DIR_DOWN,DIR_STAY,0,A_SMALL_DOWN,META_MORDENT_DOWN}",
    "(C_MANY,0,0,0,A_SMALL_UP,META_TRILL}",
    "{C_FOUR,0,0,0,A_SMALL_ALTER,META_TURN}",
    "{C_MANY,DIR_UP,DIR_UP,0,A_BIG_UP,META_GLISSANDO}",
    "{C_MANY,DIR_DOWN,DIR_DOWN,0,A_BIG_DOWN,META_GLISSANDO}",
};

// Whole weights: every distance is a small integer, as exact as in doubles.
const int kFieldWeights[5] = {2, 1, 1, 1, 2};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int16_t FieldValue(std::string field) {
  if (!field.empty() && field.front() == '(') field.erase(0, 1);
  if (!field.empty() && field.front() == '{') field.erase(0, 1);
  if (!field.empty() && (field.back() == '}' || field.back() == ')')) field.pop_back();
  size_t begin = 0;
  while (begin < field.size() && IsBlank(field[begin])) ++begin;
  size_t end = field.size();
  while (end > begin && IsBlank(field[end - 1])) --end;
  field = field.substr(begin, end - begin);
  for (const Keyword& keyword : kKeywords) {
    if (field == keyword.text) return keyword.value;
  }
  return static_cast<int16_t>(std::strtol(field.c_str(), nullptr, 10));
}

// A template text and what it parses to. Every classified run reads the eight
// templates again, and the same text gives the same fields.
struct TParsedTemplate {
  std::string text;
  int16_t fields[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;  // fields the text has, the sixth and beyond included
  bool parsed = false;
};

void ParseTemplate(const char* text, TParsedTemplate& parsed) {
  parsed.text = text;
  parsed.count = 0;
  for (int16_t& field : parsed.fields) field = 0;
  const std::string& value = parsed.text;
  size_t from = 0;
  for (;;) {
    const size_t comma = value.find(',', from);
    const std::string field =
        value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (parsed.count < 6) parsed.fields[parsed.count] = FieldValue(field);
    ++parsed.count;
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  parsed.parsed = true;
}

// dynamic_cast<TOrnament*>(note) != nullptr, without the cast for the plain
// notes that nearly every run closes with.
bool IsOrnament(TQNOTE* note) {
  const std::type_info& type = typeid(*note);
  if (type == typeid(THNOTE) || type == typeid(TQNOTE)) return false;
  return dynamic_cast<TOrnament*>(note) != nullptr;
}

// Whole ticks of a duration that is still in ticks.
long WholeTicks(TFraction t) { return t.denominator != 0 ? t.numerator / t.denominator : 0; }

}  // namespace

void ReadFeatures(int n, int16_t target[6], TTemplateTexts* known) {
  // Fields the configuration does not supply mean "any".
  for (int i = 0; i < 6; ++i) target[i] = 0;
  TInifile* inifile = GetInifile();
  if (!inifile) return;
  const bool listed = n >= 1 && n <= 8;
  const char** kept = listed && known ? &known->text[n] : nullptr;
  const char* text = kept ? *kept : nullptr;
  if (text && known->count[n] > 0) {
    for (int i = 0; i < 6 && i < known->count[n]; ++i) target[i] = known->fields[n][i];
    if (known->count[n] < 6) Message("H_TRACK:ReadFeatures: Syntax error tarvolo.ini!\n");
    return;
  }
  if (!text) {
    char key[24];
    std::snprintf(key, sizeof key, "ORNAMENT%d", n);
    const char* fallback = listed ? kDefaultTemplates[n - 1] : nullptr;
    text = inifile->GetValue(key, fallback);
    // Only a text of the configuration is kept: the default comes with the
    // question, which a missing template asks again.
    if (kept && text != fallback) *kept = text;
  }
  if (!text) return;
  // By n; other numbers are parsed each time. Tracks may be marked side by side.
  static thread_local TParsedTemplate parsed[9];
  TParsedTemplate scratch;
  TParsedTemplate& fields = listed ? parsed[n] : scratch;
  if (!fields.parsed || fields.text != text) ParseTemplate(text, fields);
  for (int i = 0; i < 6 && i < fields.count; ++i) target[i] = fields.fields[i];
  if (kept && *kept == text) {
    for (int i = 0; i < 6; ++i) known->fields[n][i] = fields.fields[i];
    known->count[n] = fields.count;
  }
  if (fields.count < 6) Message("H_TRACK:ReadFeatures: Syntax error tarvolo.ini!\n");
}

int16_t ClassifyOrnament(TNOTE* first, TNOTE* closing, TTemplateTexts* known) {
  if (!first) return 0;
  const int v = first->voice;
  int count = 0;
  int16_t inner = 0;
  int lo = first->pitch;
  int hi = first->pitch;
  for (TNOTE* note = first; note && note != closing; note = note->NextNote(v)) {
    ++count;
    if (note->pitch < lo) lo = note->pitch;
    if (note->pitch > hi) hi = note->pitch;
    if (note == first) continue;
    const int d = note->pitch - first->pitch;
    if (d < 0) {
      inner = inner == 2 ? 1 : 2;
    } else if (d > 0) {
      inner = inner == 0 ? 5 : 1;
    } else {
      inner = inner == 0 ? 3 : 1;
    }
  }
  int16_t features[5] = {0, 0, 0, 0, 0};
  features[0] = static_cast<int16_t>(count < 5 ? count : 5);
  features[1] = inner;
  const int closingPitch = closing ? closing->pitch : first->pitch;
  features[2] = closingPitch == first->pitch ? 3 : (closingPitch < first->pitch ? 2 : 5);
  features[3] = 0;  // dynamics are not measured
  const bool big = hi - lo >= 3;
  if (first->pitch >= hi && closingPitch >= hi) {
    features[4] = big ? 5 : 2;
  } else if (first->pitch <= lo && closingPitch <= lo) {
    features[4] = big ? 4 : 1;
  } else {
    features[4] = big ? 6 : 3;
  }

  int best = 32767;
  int16_t type = 0;
  const bool configured = GetInifile() != nullptr;  // reading a template leaves it
  for (int n = 1; n <= 8; ++n) {
    int16_t read[6];
    const int16_t* pattern = read;
    if (known && known->text[n] && known->count[n] >= 6 && configured) {
      pattern = known->fields[n];  // as ReadFeatures gives it, without the copy
    } else {
      ReadFeatures(n, read, known);
    }
    int distance = 0;
    for (int i = 0; i < 5; ++i) {
      if (pattern[i] != 0) distance += kFieldWeights[i] * std::abs(pattern[i] - features[i]);
    }
    if (distance < best) {
      best = distance;
      type = pattern[5];
    }
  }
  return type;
}

const char* OrnamentName(int16_t type) {
  switch (type) {
    case 2:
    case 4:
      return "grace";
    case 8:
      return "trill";
    case 16:
      return "gliss";
    case 32:
      return "turn";
    case 64:
    case 128:
      return "mord";
    default:
      return "undef";
  }
}

TOrnament::TOrnament(TQNOTE* closing, TQNOTE* first, TMusicalObject* end, TTRACK* track,
                     const char* n)
    : TMusicalObject(closing->position),
      TQNOTE(closing->position, closing->duration, closing->pitch, closing->velocity),
      name(n) {
  voice = closing->voice;
  attackShift = closing->attackShift;
  altAttackShift = closing->altAttackShift;
  durationShift = closing->durationShift;
  altDurationShift = closing->altDurationShift;
  if (first && (std::strcmp(name, "mord") == 0 || std::strcmp(name, "trill") == 0)) {
    // Trills and mordents span the run and the closing note, on the first pitch.
    pitch = first->pitch;
    SetPosition(first->position);
    SetDuration(closing->position + closing->duration - first->position);
  }
  if (!track) return;
  // The object before the run (before a chord's main note) stays in the list
  // and lies before this one: the insertion walks from there, not from the head.
  TMusicalObject* hint = first ? first->prev : closing->prev;
  if (hint == closing) hint = closing->prev;
  if (first) members = track->DetachedVoice(first, end);
  delete track->DetachedVoice(closing, closing->next);
  track->InsertNear(this, hint);
}

TOrnament::~TOrnament() { DeleteChain(members); }

void TOrnament::ConvertTicks(long ppq) {
  TQNOTE::ConvertTicks(ppq);
  for (TMusicalObject* member = members; member; member = member->next) member->ConvertTicks(ppq);
}

void TOrnament::DEBUG(std::FILE* out) {
  TQNOTE::DEBUG(out);
  std::fprintf(out, "%s\n", name);
}

TTempoSteps::TTempoSteps(const TTRACK* control) : cursor(control) {
  if (!control) return;
  for (TMetaTempo* t = control->FirstTempo(); t; t = t->NextTempo(-1)) {
    if (t->position.denominator != 1 ||
        (!positions.empty() && t->position.numerator < positions.back())) {
      positions.clear();
      tempos.clear();
      return;
    }
    positions.push_back(t->position.numerator);
    tempos.push_back(t->tempo);
  }
  onTicks = !positions.empty();
}

// The walk from the first tempo passes every later one that lies before
// time; with rising positions those are a run from the second.
int16_t TTempoSteps::At(TFraction time) {
  if (!onTicks || time.denominator != 1) return cursor.At(time);
  const int32_t t = time.numerator;
  while (current + 1 < positions.size() && positions[current + 1] < t) ++current;
  while (current > 0 && !(positions[current] < t)) --current;
  return tempos[current];
}

void THTRACK::markOrnament(TTRACK* control, int ppq) {
  if (!control) {
    Message("THTRACK::markOrnament: Track == NULL!\n");
    return;
  }
  // Without a tempo object the file plays at its initial tempo, 100.
  const bool hasTempo = control->FirstTempo() != nullptr;
  TTempoSteps tempoAt(control);
  TTemplateTexts templates;  // the configuration is only read in this walk
  for (int v = 0; v < voiceCount; ++v) {
    TNOTE* start = nullptr;
    TNOTE* note = FirstNote(v);
    while (note) {
      TNOTE* next = note->NextNote(v);
      if (next && next->voice != note->voice) Message("Error");
      const long tempo = hasTempo ? tempoAt.At(note->position) : 100;
      const int32_t ms = DTIMEToMS(ppq, tempo, WholeTicks(note->duration));
      const bool isShort = ms < gOrnamentTime;
      if (isShort && (!next || note->position + note->duration >= next->position)) {
        if (!start) start = note;
        note = next;
        continue;
      }
      if (start) {
        if (start->voice != note->voice) Message("Error");
        TQNOTE* closing = note->AsQNote();
        TQNOTE* first = start->AsQNote();
        // Destroying a closing chord or ornament would lose its members: the
        // run is left as it is, like a run that is still open.
        if (closing && first && !IsOrnament(closing)) {
          const char* name = OrnamentName(ClassifyOrnament(start, note, &templates));
          TOrnament* ornament = new TOrnament(closing, first, closing, this, name);
          start = nullptr;
          note = ornament->TNOTE::NextNote(v);
          continue;
        }
      }
      start = nullptr;
      note = next;
    }
  }
}
