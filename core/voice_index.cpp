#include "core/voice_index.h"

#include <cassert>

#include "core/musical_object.h"

namespace {

// Borrowed: the innermost live index of the thread. Tasks that run beside
// each other make their own, or lend one (TVoiceIndexLoan) to only read it.
thread_local TVoiceIndex* gActiveVoiceIndex = nullptr;

}  // namespace

// NextNote(v) takes the next object of voice v or of no voice that is a note;
// FirstNote(v) the first such object from FirstObject(v) on, and a track's
// FirstObject is a quantized object. With every object quantized and every
// note in a voice, both are the next (first) note of voice v in list order.
TVoiceIndex::TVoiceIndex(const TTRACK* owner, TMusicalObject* head,
                         const uint64_t* modificationCount)
    : owner(owner), modificationCount(modificationCount), outer(gActiveVoiceIndex) {
  gActiveVoiceIndex = this;
  for (TMusicalObject* o = head; o; o = o->next) {
    if (!o->AsQuantized()) return;
    if (!HasClassName(o, kNoteClassName)) continue;
    TNOTE* note = o->AsNote();
    if (!note || note->voice < 0) return;
    if (static_cast<size_t>(note->voice) >= voices.size()) voices.resize(note->voice + 1u);
    std::vector<TNOTE*>& voice = voices[note->voice];
    note->voiceSlot = static_cast<uint32_t>(voice.size());
    voice.push_back(note);
  }
  for (std::vector<TNOTE*>& voice : voices) voice.shrink_to_fit();  // no growth left over
  answersAt = *modificationCount;
}

TVoiceIndex::~TVoiceIndex() { gActiveVoiceIndex = outer; }

TVoiceIndex* TVoiceIndex::Active() { return gActiveVoiceIndex; }

TVoiceIndexLoan::TVoiceIndexLoan(TVoiceIndex* index) : outer(gActiveVoiceIndex) {
  gActiveVoiceIndex = index;
}

TVoiceIndexLoan::~TVoiceIndexLoan() { gActiveVoiceIndex = outer; }

// One comparison covers both reasons not to answer, since it is made for
// every note of every voice walk.
bool TVoiceIndex::Answers() const {
  if (*modificationCount == answersAt) return true;
  assert(answersAt == kInexact && "a voice index was asked after its list changed");
  return false;
}

bool TVoiceIndex::Next(const TNOTE* note, int v, TNOTE** next) const {
  if (v < 0 || note->voice != v || static_cast<size_t>(v) >= voices.size()) return false;
  const std::vector<TNOTE*>& voice = voices[v];
  const size_t slot = note->voiceSlot;
  if (slot >= voice.size() || voice[slot] != note) return false;  // not indexed here
  // The notes it holds may be gone: none is looked at in a changed list.
  if (!Answers()) return false;
  TNOTE* candidate = slot + 1 < voice.size() ? voice[slot + 1] : nullptr;
  if (candidate && candidate->voice != v) return false;  // moved on: the walk decides
  *next = candidate;
  return true;
}

bool TVoiceIndex::First(int v, TNOTE** first) const {
  // A voice the index has never held may have got notes since: the walk knows.
  if (v < 0 || static_cast<size_t>(v) >= voices.size() || !Answers()) return false;
  TNOTE* candidate = voices[v].empty() ? nullptr : voices[v].front();
  if (candidate && candidate->voice != v) return false;
  *first = candidate;
  return true;
}

void TVoiceIndex::StartMoving(int v) {
  movingTo = -1;
  if (v < 0) return;
  if (static_cast<size_t>(v) >= voices.size()) voices.resize(v + 1u);
  if (voices[v].empty()) movingTo = v;
}

void TVoiceIndex::Moved(TNOTE* note) {
  if (!note || movingTo < 0 || note->voice != movingTo) {
    answersAt = kInexact;  // a voice that had notes: the order in it is not known here
    return;
  }
  std::vector<TNOTE*>& voice = voices[movingTo];
  note->voiceSlot = static_cast<uint32_t>(voice.size());
  voice.push_back(note);
}
