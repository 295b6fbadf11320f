// The score as MusicXML: parts from the note tracks of the MIDI file, measures
// from the meters, the voices as the TMN score reads them.
#include "notation/musicxml_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/articulation.h"
#include "analysis/chords.h"
#include "analysis/ornaments.h"
#include "base/console.h"
#include "base/safe_file.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "core/version.h"
#include "core/voice_index.h"
#include "midi/track.h"
#include "notation/musicxml_layout.h"
#include "notation/xml_writer.h"
#include "quantize/q_midi_file.h"
#include "quantize/q_track.h"

namespace {

// Ticks to a whole note, at most, for the exact times; beyond that (or when a
// value would need a note shorter than a 1024th) every time is rounded to
// kRoundedResolution, 480 to a quarter note. 40320 ticks keep the products
// of two durations of a reader that counts in 32 bits within its range.
constexpr int64_t kExactLimit = 40320;
constexpr int64_t kRoundedResolution = 1920;
// Times beyond this are not followed further (a file of absurd delta times).
constexpr int64_t kLastTick = int64_t{1} << 52;
// Measures over all parts, and notes and rests as written (ties included), at
// most these plus 64 and 16 a note of the score: a piece of hours of silence,
// or of notes held over thousands of bars in many voices, is cut short.
constexpr int64_t kMeasureCells = 65536;
constexpr int64_t kWrittenNotes = 32768;
// What notation programs take: four voices to a staff (MuseScore takes no
// more), four staves to a part (nor does it); a track of more voices fills
// further parts.
constexpr int kVoicesPerStaff = 4;
constexpr size_t kVoicesPerPart = 16;

// One note, chord or ornament of a voice, where the score puts it.
struct TEvent {
  TQNOTE* note = nullptr;
  int64_t start = 0;
  int64_t end = 0;
  bool staccato = false;
  bool slurStart = false;
  bool slurStop = false;
  std::vector<TQNOTE*> graces;  // notes of no length written just before it
};

// A voice before its times are ticks: what the TMN writer puts before each
// note (a rest) and the note's length.
struct TRawEvent {
  TQNOTE* note = nullptr;
  TFraction rest;
  TFraction length;
  bool staccato = false;
  bool slurStart = false;
  bool slurStop = false;
};

struct TVoice {
  std::vector<TRawEvent> raw;
  std::vector<TEvent> events;
  int number = 1;  // the MusicXML voice, within its part
  int staff = 1;
  size_t cursor = 0;  // the first event that ends after the measure being written
};

struct TPart {
  std::string name;
  std::vector<TVoice> voices;
  int staves = 1;
  std::vector<bool> treble;  // by staff: G clef, else F clef
};

struct TKeyMark {
  int64_t tick = 0;
  int fifths = 0;
  int major = -1;  // 1 major, otherwise not written
};

struct TTempoMark {
  int64_t tick = 0;
  TMetaTempo* tempo = nullptr;
};

struct TScore {
  std::string title;
  std::vector<TPart> parts;
  std::vector<TMeasureSpan> measures;
  std::vector<TKeyMark> keys;      // by measure
  std::vector<TTempoMark> tempos;  // by tick, one at a tick
  int64_t resolution = kRoundedResolution;
  bool exact = true;
  int64_t unit = 1;  // ticks of one division
  long notes = 0;
  bool cut = false;
};

bool Positive(TFraction f) { return f.denominator > 0 && f.numerator > 0; }

// f as ticks when the resolution holds its denominator.
int64_t ExactTicks(TFraction f, int64_t resolution) {
  if (!Positive(f)) return 0;
  return static_cast<int64_t>(f.numerator) * (resolution / f.denominator);
}

double Value(TFraction f) { return f.denominator > 0 ? double(f.numerator) / f.denominator : 0.0; }

int64_t RoundedTicks(double wholes, int64_t resolution) {
  const double ticks = std::nearbyint(wholes * static_cast<double>(resolution));
  if (!(ticks > 0)) return 0;
  return ticks >= static_cast<double>(kLastTick) ? kLastTick : static_cast<int64_t>(ticks);
}

int64_t TicksAt(TFraction f, const TScore& score) {
  if (score.exact && f.denominator > 0 && score.resolution % f.denominator == 0) {
    return std::max<int64_t>(0, static_cast<int64_t>(f.numerator) * (score.resolution / f.denominator));
  }
  return RoundedTicks(Value(f), score.resolution);
}

// The ticks of each voice's events; zero lengths become graces of the event
// after them.
void PlaceEvents(TScore& score) {
  for (TPart& part : score.parts) {
    for (TVoice& voice : part.voices) {
      voice.events.clear();
      std::vector<TQNOTE*> graces;
      bool carrySlur = false;
      int64_t exact = 0;
      double wholes = 0.0;
      for (const TRawEvent& raw : voice.raw) {
        int64_t start = 0;
        int64_t end = 0;
        if (score.exact) {
          exact = std::min(kLastTick, exact + ExactTicks(raw.rest, score.resolution));
          start = exact;
          exact = std::min(kLastTick, exact + ExactTicks(raw.length, score.resolution));
          end = exact;
        } else {
          if (Positive(raw.rest)) wholes += Value(raw.rest);
          start = RoundedTicks(wholes, score.resolution);
          if (Positive(raw.length)) wholes += Value(raw.length);
          end = RoundedTicks(wholes, score.resolution);
        }
        if (end <= start) {
          // A note of no length: a grace note; its slur marks go to its neighbours.
          graces.push_back(raw.note);
          carrySlur = carrySlur || raw.slurStart;
          if (raw.slurStop && !voice.events.empty()) voice.events.back().slurStop = true;
          continue;
        }
        TEvent event;
        event.note = raw.note;
        event.start = start;
        event.end = end;
        event.staccato = raw.staccato;
        event.slurStart = raw.slurStart || carrySlur;
        event.slurStop = raw.slurStop;
        event.graces.swap(graces);
        carrySlur = false;
        // A slur from a note to itself is no slur.
        if (event.slurStart && event.slurStop) event.slurStart = event.slurStop = false;
        voice.events.push_back(std::move(event));
      }
    }
  }
}

// The least common multiple of 64 and every denominator the score's lengths
// have; 0 when it passes the limit.
int64_t ExactResolution(const TScore& score) {
  int64_t r = 64;
  auto take = [&r](TFraction f) {
    if (!Positive(f) || r == 0) return;
    r = std::lcm(r, static_cast<int64_t>(f.denominator));
    if (r > kExactLimit) r = 0;
  };
  for (const TPart& part : score.parts) {
    for (const TVoice& voice : part.voices) {
      for (const TRawEvent& raw : voice.raw) {
        take(raw.rest);
        take(raw.length);
      }
    }
  }
  return r;
}

// The voices of the merged track as the TMN writer walks them: a rest where
// the write position lies before a note's onset, then the note with its
// length; slur and staccato marks from the tag states it writes.
void ReadVoice(TTRACK* track, int v, const TTagStateIndex* tags, TVoice* voice) {
  TFraction position;
  int16_t state = 0;
  bool openAfter = false;  // a slur opened behind the note before
  for (TNOTE* n = track->FirstNote(v); n; n = n->NextNote(n->voice)) {
    TQNOTE* note = n->AsQNote();
    if (!note) continue;
    TRawEvent raw;
    raw.note = note;
    const TFraction onset = note->QuantizedOnset();
    if (position < onset) {
      raw.rest = onset - position;
      position = onset;
    }
    raw.length = note->QuantizedDuration();
    const int16_t before = tags ? tags->At(note->position, note->voice) : 0;
    if (before != state) {
      if ((state & kSlurTag) && !(before & kSlurTag) && !voice->raw.empty()) {
        voice->raw.back().slurStop = true;
      }
      if (!(state & kSlurTag) && (before & kSlurTag)) raw.slurStart = true;
      state = before;
    }
    if (openAfter && (state & kSlurTag)) raw.slurStart = true;
    openAfter = false;
    raw.staccato = (state & kStaccatoTag) != 0;
    const int16_t after = tags ? tags->At(note->position + note->GetDuration(), note->voice) : 0;
    if (after != state) {
      if ((state & kSlurTag) && !(after & kSlurTag)) raw.slurStop = true;
      if (!(state & kSlurTag) && (after & kSlurTag)) openAfter = true;
      state = after;
    }
    position = onset + raw.length;
    voice->raw.push_back(raw);
  }
  if ((state & kSlurTag) && !voice->raw.empty()) voice->raw.back().slurStop = true;
}

std::string PartName(const TSourceTrack& source) {
  std::string name = source.name;
  const size_t begin = name.find_first_not_of(' ');
  if (begin != std::string::npos) return name.substr(begin, name.find_last_not_of(' ') + 1 - begin);
  if (source.channel >= 1) return Format("Track %d, channel %d", source.number, source.channel);
  return Format("Track %d", source.number);
}

// One part for each note track as read, in file order, holding the voices
// that came from it; voices without notes are left out.
void ReadParts(TQMIDIFILE* file, TScore& score) {
  TTRACK* track = file->firstTrack;
  std::vector<int> partOf(file->sourceTracks.size(), -1);
  if (track) {
    const TVoiceIndex index(track, track->firstObject, &track->modificationCount);
    TQTRACK* quantized = dynamic_cast<TQTRACK*>(track);
    const TTagStateIndex tags(quantized ? quantized->tags : nullptr);
    for (int v = 0; v < track->voiceCount; ++v) {
      TVoice voice;
      ReadVoice(track, v, &tags, &voice);
      if (voice.raw.empty()) continue;
      size_t source = static_cast<size_t>(v) < file->voiceTrack.size()
                          ? static_cast<size_t>(file->voiceTrack[static_cast<size_t>(v)])
                          : 0;
      if (source >= file->sourceTracks.size()) {
        // Tracks the writer has not recorded: one part for all of them.
        source = file->sourceTracks.size();
        partOf.resize(source + 1, -1);
      }
      if (partOf[source] < 0) {
        partOf[source] = static_cast<int>(score.parts.size());
        TPart part;
        part.name = source < file->sourceTracks.size() ? PartName(file->sourceTracks[source])
                                                       : std::string("Voices");
        score.parts.push_back(std::move(part));
      }
      score.notes += static_cast<long>(voice.raw.size());
      score.parts[static_cast<size_t>(partOf[source])].voices.push_back(std::move(voice));
    }
  }
  // The parts keep the order of their tracks; beyond 16 voices a track goes
  // on in parts named "Name (2)", "Name (3)" ...
  std::vector<TPart> ordered;
  for (int p : partOf) {
    if (p < 0) continue;
    TPart& part = score.parts[static_cast<size_t>(p)];
    for (size_t first = 0, n = 1; first < part.voices.size(); first += kVoicesPerPart, ++n) {
      TPart piece;
      piece.name = n == 1 ? part.name : Format("%s (%zu)", part.name.c_str(), n);
      const size_t last = std::min(part.voices.size(), first + kVoicesPerPart);
      for (size_t v = first; v < last; ++v) piece.voices.push_back(std::move(part.voices[v]));
      ordered.push_back(std::move(piece));
    }
  }
  score.parts.swap(ordered);
  if (score.parts.empty()) score.parts.emplace_back();  // a score has one part at least
  for (TPart& part : score.parts) {
    for (size_t i = 0; i < part.voices.size(); ++i) {
      part.voices[i].number = static_cast<int>(i) + 1;
      part.voices[i].staff = static_cast<int>(i) / kVoicesPerStaff + 1;
    }
    part.staves = part.voices.empty() ? 1 : part.voices.back().staff;
  }
  if (file->controlTrack) score.title = file->controlTrack->name;
}

// A clef by the staff's average pitch: G from middle c up.
void ChooseClefs(TPart& part) {
  std::vector<double> sum(static_cast<size_t>(part.staves), 0.0);
  std::vector<long> count(static_cast<size_t>(part.staves), 0);
  for (const TVoice& voice : part.voices) {
    for (const TEvent& e : voice.events) {
      sum[static_cast<size_t>(voice.staff - 1)] += e.note->pitch & 0x7F;
      ++count[static_cast<size_t>(voice.staff - 1)];
    }
  }
  part.treble.assign(static_cast<size_t>(part.staves), true);
  for (size_t s = 0; s < part.treble.size(); ++s) {
    if (count[s] > 0) part.treble[s] = sum[s] / static_cast<double>(count[s]) >= 60.0;
  }
}

// Keys of 8 accidentals and more are their enharmonic keys of 5 flats to 6
// sharps.
int Fifths(int key) {
  if (key >= -7 && key <= 7) return key;
  int k = ((key % 12) + 12) % 12;
  return k > 6 ? k - 12 : k;
}

// The meters, keys and tempo marks of the control track at their ticks, and
// the measures (the events must be placed: the last one ends the piece).
void ReadControl(TTRACK* control, TScore& score) {
  std::vector<TMeterMark> meters;
  std::vector<TKeyMark> keys;
  std::vector<TTempoMark> tempos;
  for (TMusicalObject* o = control ? control->firstObject : nullptr; o; o = o->next) {
    TQuantizedObject* q = o->AsQuantized();
    if (!q) break;  // as the TMN writer's tag walk
    const int64_t tick = TicksAt(q->QuantizedOnset(), score);
    if (TMetaMeter* meter = o->AsMeter()) {
      meters.push_back({tick, meter->numerator, meter->denominator});
    } else if (TMetaTempo* tempo = o->AsTempo()) {
      tempos.push_back({tick, tempo});
    } else if (HasClassName(o, kKeyClassName)) {
      if (TMetaKey* key = dynamic_cast<TMetaKey*>(o)) {
        keys.push_back({tick, Fifths(key->key), key->major == 1 ? 1 : -1});
      }
    }
  }
  int64_t end = 0;
  for (const TPart& part : score.parts) {
    for (const TVoice& voice : part.voices) {
      if (!voice.events.empty()) end = std::max(end, voice.events.back().end);
    }
  }
  const int64_t cells = kMeasureCells + 64 * static_cast<int64_t>(score.notes);
  const size_t limit =
      static_cast<size_t>(std::max<int64_t>(1, cells / static_cast<int64_t>(score.parts.size())));
  score.measures = BuildMeasures(meters, end, score.resolution, limit, &score.cut);

  // A key change inside a measure takes effect at the next bar line.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const TKeyMark& a, const TKeyMark& b) { return a.tick < b.tick; });
  score.keys.assign(score.measures.size(), TKeyMark());
  size_t k = 0;
  TKeyMark current;
  for (size_t m = 0; m < score.measures.size(); ++m) {
    while (k < keys.size() && keys[k].tick <= score.measures[m].start) current = keys[k++];
    score.keys[m] = current;
  }

  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const TTempoMark& a, const TTempoMark& b) { return a.tick < b.tick; });
  score.tempos.clear();
  for (const TTempoMark& t : tempos) {
    const TMetaTempo* m = t.tempo;
    if (m->tempo <= 0 || m->beatNumerator <= 0 || m->beatDenominator <= 0) continue;
    if (4.0 * m->tempo * m->beatNumerator / m->beatDenominator > 1e5) continue;  // no tempo to play
    if (!score.tempos.empty() && score.tempos.back().tick == t.tick) {
      score.tempos.back() = t;  // of several at one time the last is in force
    } else {
      score.tempos.push_back(t);
    }
  }
}

// The spans of a voice's events in measure m; moves the voice's cursor.
void SpansIn(TVoice& voice, const TMeasureSpan& m, std::vector<TSpan>* spans) {
  spans->clear();
  const int64_t end = m.start + m.length;
  while (voice.cursor < voice.events.size() && voice.events[voice.cursor].end <= m.start) {
    ++voice.cursor;
  }
  for (size_t i = voice.cursor; i < voice.events.size() && voice.events[i].start < end; ++i) {
    const TEvent& e = voice.events[i];
    TSpan s;
    s.start = std::max(e.start, m.start) - m.start;
    s.end = std::min(e.end, end) - m.start;
    s.event = static_cast<int>(i);
    s.first = e.start >= m.start;
    s.last = e.end <= end;
    spans->push_back(s);
  }
}

// The first tempo mark at or after tick.
std::vector<TTempoMark>::const_iterator TemposFrom(const TScore& score, int64_t tick) {
  return std::lower_bound(score.tempos.begin(), score.tempos.end(), tick,
                          [](const TTempoMark& t, int64_t at) { return t.tick < at; });
}

void ResetCursors(TScore& score) {
  for (TPart& part : score.parts) {
    for (TVoice& voice : part.voices) voice.cursor = 0;
  }
}

// Lays out every voice of every measure once, as writing will: whether all of
// it can be written at this resolution, and the ticks of the division (the
// greatest common divisor of every length written, the offsets of the tempo
// marks included). The measures past the budget of written notes are left out.
bool Measure(TScore& score) {
  ResetCursors(score);
  int64_t unit = score.resolution / 4;
  const int64_t budget = kWrittenNotes + 16 * static_cast<int64_t>(score.notes);
  int64_t written = 0;
  std::vector<TSpan> spans;
  std::vector<TPiece> pieces;
  for (size_t i = 0; i < score.measures.size(); ++i) {
    const TMeasureSpan& m = score.measures[i];
    int64_t measureUnit = std::gcd(unit, m.length);
    for (auto t = TemposFrom(score, m.start); t != score.tempos.end() && t->tick < m.start + m.length;
         ++t) {
      measureUnit = std::gcd(measureUnit, t->tick - m.start);
    }
    int64_t count = 0;
    for (TPart& part : score.parts) {
      bool any = false;
      for (TVoice& voice : part.voices) {
        SpansIn(voice, m, &spans);
        if (spans.empty()) continue;
        if (!LayoutVoice(spans, m.length, score.resolution, &pieces)) return false;
        for (const TPiece& p : pieces) measureUnit = std::gcd(measureUnit, p.length);
        count += static_cast<int64_t>(pieces.size());
        any = true;
      }
      if (!any) ++count;  // a measure rest
    }
    if (i > 0 && written + count > budget) {
      score.measures.resize(i);
      score.keys.resize(i);
      score.cut = true;
      break;
    }
    written += count;
    unit = measureUnit;
  }
  score.unit = std::max<int64_t>(1, unit);
  return true;
}

struct TSpelled {
  char step = 'C';
  int alter = 0;
  int octave = 4;
};

// Black keys as sharps in sharp keys and as flats in flat keys (C major:
// c#, e&, f#, a&, b& as the TMN names them); in keys of six and more
// accidentals the white keys of their scales are spelt as they are (e#, b#,
// c&, f&).
TSpelled Spell(int pitch, int fifths) {
  // MusicXML names nothing below C0 but with flats: the keys below are
  // written an octave higher.
  if (pitch < 10) pitch += 12;
  static const char kSteps[] = "CCDDEFFGGAAB";
  static const int kSharp[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
  static const char kFlatSteps[] = "CDDEEFGGAABB";
  static const int kFlat[12] = {0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0};
  const int pc = pitch % 12;
  TSpelled s;
  s.octave = pitch / 12 - 1;
  const bool black = kSharp[pc] != 0;
  if (fifths > 0 || (fifths == 0 && (pc == 1 || pc == 6))) {
    s.step = kSteps[pc];
    s.alter = kSharp[pc];
  } else if (black) {
    s.step = kFlatSteps[pc];
    s.alter = kFlat[pc];
  } else {
    s.step = kSteps[pc];
  }
  if (fifths >= 6 && pc == 5) s = {'E', 1, s.octave};
  if (fifths >= 7 && pc == 0) s = {'B', 1, s.octave - 1};
  if (fifths <= -6 && pc == 11) s = {'C', -1, s.octave + 1};
  if (fifths <= -7 && pc == 4) s = {'F', -1, s.octave};
  if (s.octave < 0) s = {'C', pitch - 12, 0};  // c& and c&& of octave 0
  return s;
}

char gMusicXmlBuffer[64 * 1024];

class TMusicXmlOut {
 public:
  TMusicXmlOut(std::FILE* out, TScore& score) : x(out), score(score) {}
  void Document();

 private:
  // What one <note> element says.
  struct TNoteText {
    bool grace = false;
    bool slash = false;
    bool chord = false;
    bool rest = false;
    bool measureRest = false;
    TSpelled pitch;
    int64_t ticks = 0;
    bool tieStop = false;
    bool tieStart = false;
    int voice = 1;
    int staff = 1;
    const char* type = nullptr;
    int dots = 0;
    int actual = 1;
    int normal = 1;
    bool tupletStart = false;
    bool tupletStop = false;
    bool slurStart = false;
    bool slurStop = false;
    int slurNumber = 1;
    bool glissStart = false;
    bool glissStop = false;
    const char* ornament = nullptr;
    bool staccato = false;
  };

  void PartList();
  void Part(size_t p);
  void Attributes(const TPart& part, size_t m);
  void Directions(size_t m, int64_t* cursor);
  void Voice(const TVoice& voice, size_t m, const std::vector<TPiece>& pieces);
  void Graces(const TVoice& voice, const TEvent& event, int fifths);
  void Note(const TNoteText& n);
  void Duration(const char* element, int64_t ticks);
  int64_t Divisions(int64_t ticks) const { return ticks / score.unit; }

  TXmlWriter x;
  TScore& score;  // the voices' cursors move as the measures are written
};

void TMusicXmlOut::Document() {
  x.Line("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
  x.Line("<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
         "\"http://www.musicxml.org/dtds/partwise.dtd\">");
  x.Open("score-partwise", " version=\"3.1\"");
  if (!score.title.empty()) x.Text("movement-title", score.title);
  x.Open("identification");
  x.Open("encoding");
  x.Text("software", std::string("QUAVERIX ") + kVersion);
  x.Close();
  x.Close();
  PartList();
  for (size_t p = 0; p < score.parts.size(); ++p) Part(p);
  x.Close();
}

void TMusicXmlOut::PartList() {
  x.Open("part-list");
  for (size_t p = 0; p < score.parts.size(); ++p) {
    x.Open("score-part", Format(" id=\"P%zu\"", p + 1).c_str());
    x.Text("part-name", score.parts[p].name);
    x.Open("score-instrument", Format(" id=\"P%zu-I1\"", p + 1).c_str());
    x.Text("instrument-name", score.parts[p].name);
    x.Close();
    x.Close();
  }
  x.Close();
}

void TMusicXmlOut::Duration(const char* element, int64_t ticks) {
  x.Open(element);
  x.Number("duration", Divisions(ticks));
  x.Close();
}

void TMusicXmlOut::Attributes(const TPart& part, size_t m) {
  const TMeasureSpan& measure = score.measures[m];
  const bool first = m == 0;
  const bool key = first || score.keys[m].fifths != score.keys[m - 1].fifths ||
                   score.keys[m].major != score.keys[m - 1].major;
  if (!first && !key && !measure.showTime) return;
  x.Open("attributes");
  if (first) x.Number("divisions", score.resolution / 4 / score.unit);
  if (key) {
    x.Open("key");
    x.Number("fifths", score.keys[m].fifths);
    if (score.keys[m].major == 1) x.Text("mode", "major");
    x.Close();
  }
  if (first || measure.showTime) {
    x.Open("time");
    x.Number("beats", measure.numerator);
    x.Number("beat-type", measure.denominator);
    x.Close();
  }
  if (first) {
    if (part.staves > 1) x.Number("staves", part.staves);
    for (int s = 1; s <= part.staves; ++s) {
      x.Open("clef", part.staves > 1 ? Format(" number=\"%d\"", s).c_str() : "");
      const bool treble = part.treble.empty() || part.treble[static_cast<size_t>(s - 1)];
      x.Text("sign", treble ? "G" : "F");
      x.Number("line", treble ? 2 : 4);
      x.Close();
    }
  }
  x.Close();
}

// Tempo marks of measure m, each at its time (the first part only).
void TMusicXmlOut::Directions(size_t m, int64_t* cursor) {
  const TMeasureSpan& measure = score.measures[m];
  for (auto it = TemposFrom(score, measure.start);
       it != score.tempos.end() && it->tick < measure.start + measure.length; ++it) {
    const int64_t offset = it->tick - measure.start;  // a multiple of the division
    if (offset > *cursor) {
      Duration("forward", offset - *cursor);
      *cursor = offset;
    }
    const TMetaTempo* t = it->tempo;
    const double quarters = 4.0 * t->tempo * t->beatNumerator / t->beatDenominator;
    x.Open("direction", " placement=\"above\"");
    x.Open("direction-type");
    x.Open("metronome", " parentheses=\"no\"");
    int64_t n = t->beatNumerator;
    int64_t d = t->beatDenominator;
    const int64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    std::vector<TNoteValue> beat;
    if (SplitIntoValues(n, d, &beat) && beat.size() == 1 && beat[0].dots <= 1 &&
        beat[0].exponent >= -6 && beat[0].exponent <= 0) {
      x.Text("beat-unit", TypeName(beat[0].exponent));
      if (beat[0].dots == 1) x.Empty("beat-unit-dot");
      x.Number("per-minute", t->tempo);
    } else {
      x.Text("beat-unit", "quarter");
      x.Number("per-minute", std::llround(quarters));
    }
    x.Close();
    x.Close();
    const double whole = std::floor(quarters);
    x.Empty("sound", (whole == quarters ? Format(" tempo=\"%.0f\"", quarters)
                                        : Format(" tempo=\"%.3f\"", quarters)).c_str());
    x.Close();
  }
}

void TMusicXmlOut::Note(const TNoteText& n) {
  x.Open("note");
  if (n.grace) x.Empty("grace", n.slash ? " slash=\"yes\"" : "");
  if (n.chord) x.Empty("chord");
  if (n.rest) {
    x.Empty("rest", n.measureRest ? " measure=\"yes\"" : "");
  } else {
    x.Open("pitch");
    x.Text("step", std::string(1, n.pitch.step));
    if (n.pitch.alter != 0) x.Number("alter", n.pitch.alter);
    x.Number("octave", n.pitch.octave);
    x.Close();
  }
  if (!n.grace) x.Number("duration", Divisions(n.ticks));
  if (n.tieStop) x.Empty("tie", " type=\"stop\"");
  if (n.tieStart) x.Empty("tie", " type=\"start\"");
  x.Number("voice", n.voice);
  if (n.type) x.Text("type", n.type);
  for (int d = 0; d < n.dots; ++d) x.Empty("dot");
  if (n.actual != n.normal) {
    x.Open("time-modification");
    x.Number("actual-notes", n.actual);
    x.Number("normal-notes", n.normal);
    x.Close();
  }
  x.Number("staff", n.staff);
  const bool notations = n.tieStop || n.tieStart || n.tupletStart || n.tupletStop || n.slurStart ||
                         n.slurStop || n.glissStart || n.glissStop || n.ornament || n.staccato;
  if (notations) {
    x.Open("notations");
    if (n.tieStop) x.Empty("tied", " type=\"stop\"");
    if (n.tieStart) x.Empty("tied", " type=\"start\"");
    if (n.slurStop) x.Empty("slur", Format(" type=\"stop\" number=\"%d\"", n.slurNumber).c_str());
    if (n.slurStart) x.Empty("slur", Format(" type=\"start\" number=\"%d\"", n.slurNumber).c_str());
    if (n.tupletStart) x.Empty("tuplet", " type=\"start\"");
    if (n.tupletStop) x.Empty("tuplet", " type=\"stop\"");
    if (n.glissStop) x.Empty("glissando", " type=\"stop\"");
    if (n.glissStart) x.Empty("glissando", " type=\"start\"");
    if (n.ornament) {
      x.Open("ornaments");
      x.Empty(n.ornament);
      x.Close();
    }
    if (n.staccato) {
      x.Open("articulations");
      x.Empty("staccato");
      x.Close();
    }
    x.Close();
  }
  x.Close();
}

TOrnament* OrnamentOf(TQNOTE* note) {
  TOrnament* o = dynamic_cast<TOrnament*>(note);
  return o && std::strcmp(o->name, "chord") != 0 ? o : nullptr;
}

TQChord* ChordOf(TNOTE* note) { return dynamic_cast<TQChord*>(note); }

// The member notes of an ornament or chord, in their order.
std::vector<TNOTE*> Members(const TOrnament* o) {
  std::vector<TNOTE*> members;
  for (TMusicalObject* m = o ? o->members : nullptr; m; m = m->next) {
    if (TNOTE* n = m->AsNote()) members.push_back(n);
  }
  return members;
}

// The mark of an ornament on its main note: trills and turns as such, a
// mordent by the way its run moves (up: inverted-mordent, down: mordent), a
// turn by its first note off the main one.
const char* OrnamentMark(const TOrnament* o, int mainPitch) {
  const std::vector<TNOTE*> members = Members(o);
  if (std::strcmp(o->name, "trill") == 0) return "trill-mark";
  if (std::strcmp(o->name, "mord") == 0) {
    const bool up = members.size() >= 2 && members[1]->pitch > members[0]->pitch;
    return up ? "inverted-mordent" : "mordent";
  }
  if (std::strcmp(o->name, "turn") == 0) {
    for (TNOTE* m : members) {
      if (m->pitch != mainPitch) return m->pitch > mainPitch ? "turn" : "inverted-turn";
    }
    return "turn";
  }
  return nullptr;
}

// Grace notes are written for what the ornament's mark does not show: the
// run of a grace or an undefined ornament, the first note of a glissando.
bool RunAsGraces(const TOrnament* o) {
  return o && (std::strcmp(o->name, "grace") == 0 || std::strcmp(o->name, "undef") == 0 ||
               std::strcmp(o->name, "gliss") == 0);
}

void TMusicXmlOut::Graces(const TVoice& voice, const TEvent& event, int fifths) {
  std::vector<TNOTE*> notes(event.graces.begin(), event.graces.end());
  const TOrnament* ornament = OrnamentOf(event.note);
  const bool gliss = ornament && std::strcmp(ornament->name, "gliss") == 0;
  if (RunAsGraces(ornament)) {
    const std::vector<TNOTE*> run = Members(ornament);
    if (gliss) {
      if (!run.empty()) notes.push_back(run.front());
    } else {
      notes.insert(notes.end(), run.begin(), run.end());
    }
  }
  for (size_t i = 0; i < notes.size(); ++i) {
    TNoteText n;
    n.grace = true;
    n.slash = notes.size() == 1;
    n.type = notes.size() == 1 ? "eighth" : "16th";
    n.voice = voice.number;
    n.staff = voice.staff;
    n.pitch = Spell(notes[i]->pitch & 0x7F, fifths);
    n.glissStart = gliss && i + 1 == notes.size();
    Note(n);
    // A chord among them is a chord of grace notes.
    for (TNOTE* member : Members(ChordOf(notes[i]))) {
      n.chord = true;
      n.glissStart = false;
      n.pitch = Spell(member->pitch & 0x7F, fifths);
      Note(n);
    }
  }
}

void TMusicXmlOut::Voice(const TVoice& voice, size_t m, const std::vector<TPiece>& pieces) {
  const int fifths = score.keys[m].fifths;
  const int slurNumber = (voice.number - 1) % 16 + 1;
  for (const TPiece& piece : pieces) {
    TNoteText n;
    n.voice = voice.number;
    n.staff = voice.staff;
    n.ticks = piece.length;
    n.type = TypeName(piece.value.exponent);
    n.dots = piece.value.dots;
    n.actual = piece.actual;
    n.normal = piece.normal;
    n.tupletStart = piece.tupletStart;
    n.tupletStop = piece.tupletStop;
    if (piece.event < 0) {
      n.rest = true;
      Note(n);
      continue;
    }
    const TEvent& event = voice.events[static_cast<size_t>(piece.event)];
    const int pitch = event.note->pitch & 0x7F;
    if (piece.eventStart) Graces(voice, event, fifths);
    const TOrnament* ornament = OrnamentOf(event.note);
    n.pitch = Spell(pitch, fifths);
    n.tieStop = piece.tieStop;
    n.tieStart = piece.tieStart;
    if (piece.eventStart) {
      n.slurStart = event.slurStart;
      n.staccato = event.staccato;
      n.ornament = ornament ? OrnamentMark(ornament, pitch) : nullptr;
      n.glissStop = ornament && std::strcmp(ornament->name, "gliss") == 0 &&
                    !Members(ornament).empty();
    }
    n.slurStop = piece.eventEnd && event.slurStop;
    n.slurNumber = slurNumber;
    Note(n);
    // The members of a chord sound with it, piece by piece.
    TNoteText member = n;
    member.chord = true;
    member.tupletStart = member.tupletStop = false;
    member.slurStart = member.slurStop = member.glissStart = member.glissStop = false;
    member.ornament = nullptr;
    member.staccato = false;
    for (TNOTE* note : Members(ChordOf(event.note))) {
      member.pitch = Spell(note->pitch & 0x7F, fifths);
      Note(member);
    }
  }
}

void TMusicXmlOut::Part(size_t p) {
  TPart& part = score.parts[p];
  x.Open("part", Format(" id=\"P%zu\"", p + 1).c_str());
  for (TVoice& voice : part.voices) voice.cursor = 0;
  std::vector<TSpan> spans;
  std::vector<TPiece> pieces;
  for (size_t m = 0; m < score.measures.size(); ++m) {
    const TMeasureSpan& measure = score.measures[m];
    x.Open("measure", measure.number == 0 ? " number=\"0\" implicit=\"yes\""
                                          : Format(" number=\"%d\"", measure.number).c_str());
    Attributes(part, m);
    int64_t cursor = 0;
    if (p == 0) Directions(m, &cursor);
    bool written = false;
    for (TVoice& voice : part.voices) {
      SpansIn(voice, measure, &spans);
      if (spans.empty() || !LayoutVoice(spans, measure.length, score.resolution, &pieces)) continue;
      if (cursor > 0) Duration("backup", cursor);
      Voice(voice, m, pieces);
      cursor = measure.length;
      written = true;
    }
    if (!written) {
      if (cursor > 0) Duration("backup", cursor);
      TNoteText rest;
      rest.rest = true;
      rest.measureRest = true;
      rest.ticks = measure.length;
      Note(rest);
    }
    x.Close();
  }
  x.Close();
}

// Opens name, lets write fill it and closes it; false after the message when
// the file cannot be opened or written completely (nothing is left then).
bool SaveMusicXml(const char* name, const std::function<void(std::FILE*)>& write) {
  // Through a temporary beside it, as the score: a failed run keeps the old one.
  TSafeFile out;
  bool ok = out.Open(name, /*inPlaceWhenFolderLocked=*/false);
  if (ok) {
    std::setvbuf(out.Stream(), gMusicXmlBuffer, _IOFBF, sizeof gMusicXmlBuffer);
    write(out.Stream());
    ok = out.Commit();
  }
  if (!ok) ErrorMessage(Format("Can't write MusicXML file %s!\n", name).c_str());
  return ok;
}

}  // namespace

bool WriteMusicXml(TQMIDIFILE* file, const char* name) {
  if (!file || !name) return false;
  TScore score;
  ReadParts(file, score);
  // Exact where the lengths allow it, else on the grid of 480 to a quarter.
  const int64_t exact = ExactResolution(score);
  score.exact = exact > 0;
  score.resolution = score.exact ? exact : kRoundedResolution;
  for (int pass = 0; pass < 2; ++pass) {
    PlaceEvents(score);
    ReadControl(file->controlTrack, score);
    if (Measure(score) || !score.exact) break;
    score.exact = false;
    score.resolution = kRoundedResolution;
  }
  for (TPart& part : score.parts) ChooseClefs(part);
  if (score.cut) {
    Message("Warning: the MusicXML score ends after %zu measures; the rest of the piece is "
            "left out!\n",
            score.measures.size());
  }
  return SaveMusicXml(name, [&score](std::FILE* out) {
    TMusicXmlOut writer(out, score);
    writer.Document();
  });
}
