#include "quantize/q_midi_file.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file_ptr.h"
#include "base/inifile.h"
#include "base/task_pool.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "core/voice_index.h"
#include "midi/track.h"
#include "patterns/pattern_match.h"
#include "quantize/q_track.h"
#include "quantize/quantize.h"

int16_t gEqualTime = 60;
int16_t gLegatoTime = 152;
int16_t gStaccatoTime = 150;
int16_t gOrnamentTime = 120;

namespace {

const char* Setting(TInifile* ini, const char* key, const char* defaultValue) {
  const char* value = ini->GetValue(key, defaultValue);
  return value ? value : "";
}

// Text that is not a number gives 0.
int16_t Milliseconds(TInifile* ini, const char* key, const char* defaultValue) {
  return static_cast<int16_t>(std::strtol(Setting(ini, key, defaultValue), nullptr, 10));
}

uint8_t KeyMode(const char* value) {
  if (std::strcmp(value, "ON") == 0) return 3;
  if (std::strcmp(value, "OFF") == 0) return 0;
  if (std::strcmp(value, "MIDIFILE") == 0) {
    Message("key = use midifile\n");
    return 1;
  }
  if (std::strcmp(value, "DETECT") == 0) {
    Message("Detect key=on\n");
    return 2;
  }
  Message("Warning: unknown value %s for DETECTKEY in tarvolo.ini!\n", value);
  return 0;
}

uint8_t MeterMode(const char* value) {
  if (std::strcmp(value, "ON") == 0) return 3;
  if (std::strcmp(value, "OFF") == 0) {
    Message("Detect meter=off\n");
    return 0;
  }
  if (std::strcmp(value, "MIDIFILE") == 0) {
    Message("meter = use midifile\n");
    return 1;
  }
  if (std::strcmp(value, "DETECT") == 0) {
    Message("Detect meter=om\n");
    Message("Warning: meter detection not implemented!\n");
    return 2;
  }
  Message("Warning: unknown value %s for DETECTMETER in tarvolo.ini!\n", value);
  return 0;
}

void ConvertAllTicks(TTRACK* track, long ppq) {
  for (TMusicalObject* o = track->firstObject; o; o = o->next) o->ConvertTicks(ppq);
}

TQNOTE* FirstQNoteOfVoice(TTRACK* track, int v) {
  TNOTE* first = track->FirstNote(v);
  return first ? first->AsQNote() : nullptr;
}

}  // namespace

TQMIDIFILE::TQMIDIFILE(const char* name) : TMIDIFILE(name) {
  meterMode = 3;
  keyMode = 3;
  gEqualTime = 60;
  gLegatoTime = 152;
  gStaccatoTime = 150;
  gOrnamentTime = 120;
  if (TInifile* ini = GetInifile()) {
    gEqualTime = Milliseconds(ini, "EQUAL_TIME", "60");
    gLegatoTime = Milliseconds(ini, "LEGATO_TIME", "152");
    gStaccatoTime = Milliseconds(ini, "STACCATO_TIME", "150");
    gOrnamentTime = Milliseconds(ini, "ORNAMENT_TIME", "120");
    keyMode = KeyMode(Setting(ini, "DETECTKEY", "ON"));
    meterMode = MeterMode(Setting(ini, "DETECTMETER", "MIDIFILE"));
  }
  analysed = false;
}

TQMIDIFILE::~TQMIDIFILE() = default;

TTRACK* TQMIDIFILE::NewTrack(long fileOffset) { return new TQTRACK(fileOffset); }

int16_t TQMIDIFILE::UseFileMeter() {
  if (meterMode == 3) {
    if (std::strcmp(AskYesNo("Use meter information of MIDI-file?", "y"), "yes") == 0) {
      meterMode = 1;
    } else {
      meterMode = 2;
      Message("Detect meter=on\n");
      Message("Warning: meter detection not implemented!\n");
    }
  }
  return meterMode;
}

int16_t TQMIDIFILE::UseFileKey() {
  if (keyMode == 3) {
    if (std::strcmp(AskYesNo("Use key information of MIDI-file?", "y"), "yes") == 0) {
      keyMode = 1;
    } else {
      keyMode = 2;
      Message("Detect key=on\n");
    }
  }
  return keyMode;
}

bool TQMIDIFILE::FileMeterOrKeyQuestionPending() { return meterMode == 3 || keyMode == 3; }

void TQMIDIFILE::DetectTempo(TPFILE*) {}

void TQMIDIFILE::MarkChords(TTRACK*) {}

bool TQMIDIFILE::WriteTracks(std::FILE* out) {
  TTRACK* first = firstTrack;
  if (!first) return readOK;  // no note track: nothing to merge or write
  // The merge numbers the voices of each track on from those before it.
  sourceTracks.clear();
  voiceTrack.clear();
  for (TTRACK* t = first; t; t = t->nextTrack) {
    voiceTrack.insert(voiceTrack.end(), t->voiceCount, static_cast<int>(sourceTracks.size()));
    sourceTracks.push_back({t->number, t->channel, t->name});
  }
  TMergedList learnt;
  MergeTrackChain(first, &learnt);
  // The check moves notes only into fresh voices, which the index follows.
  // The merge has gathered the voices where it could: the list is not walked
  // again for them.
  std::optional<TVoiceIndex> index;
  if (learnt.indexed) {
    index.emplace(first, std::move(learnt.voices), &first->modificationCount);
  } else {
    index.emplace(first, first->firstObject, &first->modificationCount);
  }
  // Extra voices are numbered on from the merged ones and keep the track
  // of the voice their notes left.
  voiceTrack.resize(first->voiceCount);  // shorter only where the count wrapped round
  std::vector<int> left;
  CheckVoices(first, &left, &*index);
  for (int v : left) voiceTrack.push_back(voiceTrack[static_cast<size_t>(v)]);
  // The check changed voices and corrections only: the order the merge
  // found is still the list's.
  if (learnt.ordered) {
    PlaceMetaObjects(controlTrack, first, learnt.objects);
  } else {
    PlaceMetaObjects(controlTrack, first);
  }
  std::vector<TMusicalObject*>().swap(learnt.objects);
  // The writer walks the voices the check left, with the index the check
  // kept: placing the meta objects changes the control track alone, and the
  // check only moved notes, in list order, into fresh voices, which the index
  // holds as a new one would. A voice a note left still holds it in the
  // index, whose answers are checked against the note's voice: the walk then
  // steps over it. The writer takes the index only while it is exact.
  TQTRACK* writer = dynamic_cast<TQTRACK*>(first);
  if (writer) writer->writerIndex = &*index;
  first->Convert(out, controlTrack, TFraction(-1, 1), TFraction(2147483647, 1), false);
  if (writer) writer->writerIndex = nullptr;
  return readOK;
}

void TQMIDIFILE::BeforeQuantize() {
  for (TTRACK* t = firstTrack; t; t = t->nextTrack) {
    if (TQTRACK* q = dynamic_cast<TQTRACK*>(t)) q->BeforeQuantizeTrack();
  }
}

void TQMIDIFILE::PrintStructure(std::FILE* out) {
  std::fputs("TQMIDIFILE\n", out);
  std::fputs("ControlTrack\n", out);
  if (controlTrack) controlTrack->DEBUG(out);
  std::fputs("EventTracks\n", out);
  for (TTRACK* t = firstTrack; t; t = t->nextTrack) t->DEBUG(out);
}

namespace {

// What the quantization of every track is given.
struct TQuantizeJob {
  bool formatZero;  // the tracks are numbered 0 on the console
  bool analysed;    // voices and chords are already there
  TPFILE* patterns;
  TFraction length;
  bool matching;
  uint16_t attackMask;
  uint16_t durationMask;
};

// Before quantizing: the corrections of a track that was not analysed again.
void PrepareTrack(TTRACK* t, const TQuantizeJob& job) {
  if (!job.analysed) {
    RemoveZeroDurations(t);
    ResetCorrections(t);
  }
}

void QuantizeVoice(TTRACK* t, int number, int v, const TQuantizeJob& job) {
  if (!job.formatZero) {
    Message("Processing track: %d, voice: %d\n", number, v + 1);
  } else {
    Message("Processing track: 0, voice: %d\n", v + 1);
  }
  if (TQNOTE* first = FirstQNoteOfVoice(t, v)) {
    QuantizeAttackpoints(t, first, nullptr, TFraction(0, 1), job.attackMask);
    QuantizeDurations(t, first, nullptr, job.durationMask);
  } else {
    Message("TMIDIFile::Quantize: From == NULL!\n");
  }
}

void MatchVoice(TTRACK* t, int number, int v, const TQuantizeJob& job) {
  if (!job.formatZero) {
    Message("Pattern matching track: %d, voice: %d\n", number, v + 1);
  } else {
    Message("Pattern matching track: 0, voice: %d\n", v + 1);
  }
  if (job.matching) PatternPass(t, v, job.patterns, job.length);
}

// Quantizes and matches the voices of track t, the number-th (made ready
// before when prepared).
void QuantizeTrack(TTRACK* t, int number, const TQuantizeJob& job, bool prepared = false) {
  if (!prepared) PrepareTrack(t, job);
  // Quantization and pattern matching change corrections only.
  const TVoiceIndex index(t, t->firstObject, &t->modificationCount);
  for (int v = 0; v < t->voiceCount; ++v) QuantizeVoice(t, number, v, job);
  for (int v = 0; v < t->voiceCount; ++v) MatchVoice(t, number, v, job);
}

// One voice's quantization or matching, as a task of a section.
struct TVoiceTask {
  size_t track;  // in the tracks of the section
  int voice;
  bool match;
  size_t quantization;  // of a matching: the task that quantizes its voice
};

// The voice tasks of tracks[from] on, in the order of their console lines: a
// track's voices quantized, then matched. The section's task k + base is the
// task k of the list.
std::vector<TVoiceTask> VoiceTasks(const std::vector<TTRACK*>& tracks, size_t from, size_t base) {
  std::vector<TVoiceTask> tasks;
  for (size_t i = from; i < tracks.size(); ++i) {
    const size_t first = base + tasks.size();
    for (int v = 0; v < tracks[i]->voiceCount; ++v) tasks.push_back({i, v, false, 0});
    for (int v = 0; v < tracks[i]->voiceCount; ++v) {
      tasks.push_back({i, v, true, first + static_cast<size_t>(v)});
    }
  }
  return tasks;
}

// A matching waits for its voice's quantization.
void RunVoiceTask(TTRACK* t, const TVoiceTask& task, const TQuantizeJob& job) {
  const int number = static_cast<int>(task.track) + 1;
  if (task.match) {
    WaitForTask(task.quantization);
    MatchVoice(t, number, task.voice, job);
  } else {
    QuantizeVoice(t, number, task.voice, job);
  }
}

// Quantizes and matches tracks[from] on, the voices side by side: a voice's
// walks meet its own notes alone while the indexes are exact, and both steps
// change only the corrections of the voice's notes. The tasks are in the
// order of the console lines: a track's voices quantized, then matched; the
// matching of a voice waits for its quantization. False when an index is not
// exact: the tracks are made ready, but nothing was quantized then.
bool QuantizeVoicesApart(const std::vector<TTRACK*>& tracks, size_t from, const TQuantizeJob& job) {
  const size_t count = tracks.size() - from;
  RunTasksInOrder(count, [&](size_t i) { PrepareTrack(tracks[from + i], job); });
  std::vector<std::unique_ptr<TVoiceIndex>> indexes;  // destroyed newest first
  bool exact = true;
  for (size_t i = from; i < tracks.size(); ++i) {
    TTRACK* t = tracks[i];
    indexes.push_back(std::make_unique<TVoiceIndex>(t, t->firstObject, &t->modificationCount));
    exact = exact && indexes.back()->Exact();
  }
  if (exact) {
    const std::vector<TVoiceTask> tasks = VoiceTasks(tracks, from, 0);
    RunTasksInOrder(tasks.size(), [&](size_t k) {
      const TVoiceTask& task = tasks[k];
      const TVoiceIndexLoan loan(indexes[task.track - from].get());
      RunVoiceTask(tracks[task.track], task, job);
    });
  }
  while (!indexes.empty()) indexes.pop_back();
  return exact;
}

// The length is asked for where the patterns have several and the file no meter.
bool PatternLengthAsked(const TPFILE* patterns, const TMetaMeter* meter) {
  return patterns && patterns->lengthCount > 1 && !meter;
}

TFraction PatternLength(TPFILE* patterns, const TMetaMeter* meter) {
  TFraction length(0, 1);
  if (patterns && patterns->lengthCount > 1) {
    if (meter) {
      length = TFraction(meter->numerator, meter->denominator);
    } else {
      std::string answer = AskString(
          "Patternfile contains patterns of different lengths! \n"
          "Please enter pattern length to use: ",
          "0/1");
      length.Parse(answer.data());
    }
  } else if (patterns) {
    length = patterns->patternLength;
  }
  return length;
}

// Says whether patterns of length are matched, and why not: true when they are.
bool MatchingAnnounced(TPFILE* patterns, const TMetaMeter* meter, TFraction length) {
  if (!patterns || patterns->patternCount <= 0) {
    Message("No patternfile available!\n");
    return false;
  }
  Message("Pattern matching, pattern length =%d/%d\n", static_cast<int>(length.numerator),
          static_cast<int>(length.denominator));
  if (meter && length != TFraction(meter->numerator, meter->denominator)) {
    Message("Warning: Patternlength != Time Signature!\n");
  }
  if (patterns->CountPatterns(length) == 0) {
    Message("Warning: No patterns with this length defined!\n");
    return false;
  }
  return true;
}

// An index made in a task for the tasks after it: the loan around the making
// leaves the thread's active index as it was.
std::unique_ptr<TVoiceIndex> IndexForLater(TTRACK* t) {
  const TVoiceIndexLoan keep(TVoiceIndex::Active());
  return std::make_unique<TVoiceIndex>(t, t->firstObject, &t->modificationCount);
}

// Ends such an index on any thread, that thread's active index left as it was.
void EndIndex(std::unique_ptr<TVoiceIndex>& index) {
  const TVoiceIndexLoan keep(TVoiceIndex::Active());
  index.reset();
}

// Every stage after the voices, in one section: each track is marked, its
// voices indexed and marked and its ticks converted in a task of its own; a
// task says which patterns are matched; then come the voices' quantizations
// and matchings as QuantizeVoicesApart has them, each beginning as soon as
// its track (and, for a matching, its quantization and the announcement) is
// done. The tasks are in the order of their console text as the stages one
// after the other print it. The control track, whose tempos the marking reads
// in ticks, is converted after every track.
void QuantizeInStages(TQMIDIFILE& file, const std::vector<TTRACK*>& tracks, TQuantizeJob job,
                      const TMetaMeter* meter) {
  const size_t count = tracks.size();
  std::vector<std::unique_ptr<TVoiceIndex>> indexes(count);
  std::vector<char> exact(count, 0);
  const size_t announcement = count;
  const std::vector<TVoiceTask> voiceTasks = VoiceTasks(tracks, 0, count + 1);
  RunTasksInOrder(count + 1 + voiceTasks.size(), [&](size_t k) {
    if (k < count) {
      TTRACK* t = tracks[k];
      file.MarkTrack(t);
      // Marking the voices and converting the ticks leave the list and the
      // voices as they are: one index serves both and the quantization.
      indexes[k] = IndexForLater(t);
      {
        const TVoiceIndexLoan loan(indexes[k].get());
        file.MarkVoices(t);
      }
      ConvertAllTicks(t, file.ppq);
      exact[k] = indexes[k]->Exact();
      return;
    }
    if (k == announcement) {
      job.matching = MatchingAnnounced(job.patterns, meter, job.length);
      return;
    }
    const TVoiceTask& task = voiceTasks[k - count - 1];
    TTRACK* t = tracks[task.track];
    const int number = static_cast<int>(task.track) + 1;
    WaitForTask(task.track);
    if (!exact[task.track]) {
      // Walks that step over the other voices: the track's voices one after the other.
      if (!task.match && task.voice == 0) {
        WaitForTask(announcement);
        QuantizeTrack(t, number, job, true);
      }
      return;
    }
    const TVoiceIndexLoan loan(indexes[task.track].get());
    if (task.match) WaitForTask(announcement);
    RunVoiceTask(t, task, job);
  });
  if (file.controlTrack) ConvertAllTicks(file.controlTrack, file.ppq);
  for (auto& index : indexes) EndIndex(index);
}

}  // namespace

void TQMIDIFILE::MarkTrack(TTRACK*) {}

void TQMIDIFILE::MarkVoices(TTRACK*) {}

bool TQMIDIFILE::MarksTracksOnly() { return true; }

void TQMIDIFILE::Quantize(TPFILE* patterns, uint16_t attackMask, uint16_t durationMask) {
  if (playDurationChanged) {
    FilePtr check(std::fopen(filename.c_str(), "rb"));
    if (!check) return;
  }

  // Each track is aligned, its chords marked and its voices given on its own.
  std::vector<TTRACK*> fresh;
  for (TTRACK* t = firstTrack; t; t = t->nextTrack) {
    if (t->voiceCount == 0) fresh.push_back(t);
  }
  RunTasksInOrder(fresh.size(), [&](size_t i) {
    AlignNoteTimes(fresh[i], initialTempo, ppq);
    MarkChords(fresh[i]);
    AssignVoices(fresh[i]);
  });
  if (!fresh.empty()) analysed = true;

  std::vector<TTRACK*> tracks;
  for (TTRACK* t = firstTrack; t; t = t->nextTrack) tracks.push_back(t);
  // Every track was analysed here, so none needs the corrections reset.
  if (stagesOverlap && !tracks.empty() && fresh.size() == tracks.size() && MarksTracksOnly() &&
      !TripletQuestionPending()) {
    TMetaMeter* meter = controlTrack ? controlTrack->FirstMeter() : nullptr;
    if (!PatternLengthAsked(patterns, meter)) {
      const TQuantizeJob job{format == 0, analysed, patterns, PatternLength(patterns, meter),
                             false, attackMask, durationMask};
      QuantizeInStages(*this, tracks, job, meter);
      analysed = false;
      return;
    }
  }

  DetectTempo(patterns);

  tracks.clear();
  if (controlTrack) tracks.push_back(controlTrack);
  for (TTRACK* t = firstTrack; t; t = t->nextTrack) tracks.push_back(t);
  RunTasksInOrder(tracks.size(), [&](size_t i) { ConvertAllTicks(tracks[i], ppq); });

  TMetaMeter* meter = controlTrack ? controlTrack->FirstMeter() : nullptr;
  const TFraction length = PatternLength(patterns, meter);
  const bool matching = MatchingAnnounced(patterns, meter, length);

  // The tracks are quantized and matched side by side, except while the
  // triplet question may still come: the track that asks it first must be
  // the one that asks it in order, so tracks go one at a time until it has
  // been answered.
  tracks.clear();
  for (TTRACK* t = firstTrack; t; t = t->nextTrack) tracks.push_back(t);
  const TQuantizeJob job{format == 0, analysed, patterns, length, matching, attackMask,
                         durationMask};
  size_t done = 0;
  while (done < tracks.size() && TripletQuestionPending()) {
    QuantizeTrack(tracks[done], static_cast<int>(done) + 1, job);
    ++done;
  }
  if (done < tracks.size() && !QuantizeVoicesApart(tracks, done, job)) {
    RunTasksInOrder(tracks.size() - done, [&](size_t i) {
      QuantizeTrack(tracks[done + i], static_cast<int>(done + i) + 1, job, true);
    });
  }
  analysed = false;
}
