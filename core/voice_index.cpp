#include "core/voice_index.h"

#include <cassert>
#include <utility>

#include "core/musical_object.h"

QX_CONSTINIT thread_local TVoiceIndex* TVoiceIndex::active = nullptr;

// NextNote(v) takes the next object of voice v or of no voice that is a note;
// FirstNote(v) the first such object from FirstObject(v) on, and a track's
// FirstObject is a quantized object. With every object quantized and every
// note in a voice, both are the next (first) note of voice v in list order.
TVoiceIndex::TVoiceIndex(const TTRACK* owner, TMusicalObject* head,
                         const uint64_t* modificationCount)
    : owner(owner), modificationCount(modificationCount), outer(active) {
  active = this;
  for (TMusicalObject* o = head; o; o = o->next) {
    // A quantized note first, in one call: nearly every object is one.
    TQNOTE* note = o->AsQNote();
    if (!note) {
      if (!o->AsQuantized()) return;
      // Every class of note answers AsNote (and is named "TNOTE"); one that
      // is no TQNOTE is left to the walks.
      if (o->AsNote()) return;
      continue;
    }
    // The object's own field: the note's would go through its virtual base.
    const int v = o->voice;
    if (v < 0) return;
    AddToVoice(voices, note, v);
  }
  for (std::vector<TQNOTE*>& voice : voices) voice.shrink_to_fit();  // no growth left over
  Spanned();
  answersAt = *modificationCount;
}

TVoiceIndex::TVoiceIndex(const TTRACK* owner, std::vector<std::vector<TQNOTE*>> voices,
                         const uint64_t* modificationCount)
    : owner(owner), modificationCount(modificationCount), voices(std::move(voices)), outer(active) {
  active = this;
  for (std::vector<TQNOTE*>& voice : this->voices) voice.shrink_to_fit();
  Spanned();
  answersAt = *modificationCount;
}

void TVoiceIndex::Spanned() {
  spanTable.resize(voices.size());
  for (size_t v = 0; v < voices.size(); ++v) {
    spanTable[v].notes = voices[v].data();
    spanTable[v].count = voices[v].size();
  }
  spans = spanTable.data();
  spanCount = spanTable.size();
}

TVoiceIndex::~TVoiceIndex() { active = outer; }

TVoiceIndexLoan::TVoiceIndexLoan(TVoiceIndex* index) : outer(TVoiceIndex::active) {
  TVoiceIndex::active = index;
}

TVoiceIndexLoan::~TVoiceIndexLoan() { TVoiceIndex::active = outer; }

void TVoiceIndex::AssertInexact() const {
  assert(answersAt == kInexact && "a voice index was asked after its list changed");
}

bool TVoiceIndex::First(int v, TNOTE** first) const {
  // A voice the index has never held may have got notes since: the walk knows.
  if (v < 0 || static_cast<size_t>(v) >= voices.size() || !Answers()) return false;
  TQNOTE* candidate = voices[v].empty() ? nullptr : voices[v].front();
  if (candidate && candidate->voice != v) return false;
  *first = candidate;
  return true;
}

void TVoiceIndex::StartMoving(int v) {
  movingTo = -1;
  if (v < 0) return;
  if (static_cast<size_t>(v) >= voices.size()) {
    voices.resize(v + 1u);
    Spanned();
  }
  if (voices[v].empty()) movingTo = v;
}

void TVoiceIndex::Moved(TNOTE* moved) {
  TQNOTE* note = moved ? moved->AsQNote() : nullptr;
  if (!note || movingTo < 0 || note->voice != movingTo) {
    answersAt = kInexact;  // a voice that had notes: the order in it is not known here
    return;
  }
  std::vector<TQNOTE*>& voice = voices[movingTo];
  note->voiceSlot = static_cast<uint32_t>(voice.size());
  voice.push_back(note);
  spanTable[movingTo].notes = voice.data();
  spanTable[movingTo].count = voice.size();
}
