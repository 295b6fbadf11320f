#pragma once

#include <cstdint>
#include <vector>

#include "core/caches.h"
#include "core/musical_object.h"

class TTRACK;

// Appends note to voice v (from 0) of voices, which grow to hold it, and
// gives the note its slot there.
inline void AddToVoice(std::vector<std::vector<TQNOTE*>>& voices, TQNOTE* note, int v) {
  if (static_cast<std::size_t>(v) >= voices.size()) voices.resize(v + 1u);
  std::vector<TQNOTE*>& voice = voices[static_cast<std::size_t>(v)];
  note->voiceSlot = static_cast<uint32_t>(voice.size());
  voice.push_back(note);
}

// The notes of one list by voice, in list order. A voice's walk (NextNote of a
// voice, FirstNote of a voice) steps over every object of the other voices;
// on a merged score of many voices that is most of the work, and each step is
// a cache miss. While an index is alive, TNOTE::NextNote and TTRACK::FirstNote
// of its list answer from it, with the results of the walks: the index makes
// itself inexact (and the walks answer) for a list it cannot stand for - an
// object that is not quantized, a note of no voice - and every answer is
// checked against the note's voice, so a note moved out of a voice sends the
// question back to the walk.
//
// The index holds the notes of the list as it was made: the list must not
// change while the index lives, and no voice but through Moved. It is made
// for the stretches that only read (quantization, writing) or only move notes
// to a fresh voice (the voice check). A change of the list moves its
// modification count; an index asked after that does not answer (debug
// builds stop at an assertion, others walk).
class TVoiceIndex {
 public:
  // Indexes the list of owner, which starts at head; modificationCount is the
  // list's, read at every answer.
  TVoiceIndex(const TTRACK* owner, TMusicalObject* head, const uint64_t* modificationCount);
  // Holds voices as the index of the list would: the notes of each voice in
  // list order (every object of the list a TQNOTE of a voice), each note's
  // voiceSlot its place in its voice. The caller has gathered them on the
  // way, without a walk of the whole list; the index answers as one that made
  // them itself.
  TVoiceIndex(const TTRACK* owner, std::vector<std::vector<TQNOTE*>> voices,
              const uint64_t* modificationCount);
  ~TVoiceIndex();
  TVoiceIndex(const TVoiceIndex&) = delete;
  TVoiceIndex& operator=(const TVoiceIndex&) = delete;

  // The innermost live index, or null.
  static TVoiceIndex* Active() { return active; }
  // True while the index answers every walk of its list: each voice's walk
  // then meets the notes of that voice alone.
  bool Exact() const { return Answers(); }
  // NextNote(v) of note into *next (every note the index holds is a TQNOTE);
  // false when the walk must answer.
  bool NextQuantized(const TNOTE* note, int v, TQNOTE** next) const {
    if (v < 0 || static_cast<size_t>(v) >= spanCount) return false;
    const TVoiceSpan& voice = spans[v];
    const size_t slot = note->voiceSlot;
    // Not indexed here, or the notes it holds may be gone: none is looked at
    // in a changed list.
    if (slot >= voice.count || static_cast<const TNOTE*>(voice.notes[slot]) != note || !Answers() ||
        note->voice != v) {
      return false;
    }
    TQNOTE* candidate = slot + 1 < voice.count ? voice.notes[slot + 1] : nullptr;
    if (candidate && candidate->voice != v) return false;  // moved on: the walk decides
    *next = candidate;
    return true;
  }
  // FirstNote(v) of the owner into *first; false when the walk must answer.
  bool First(int v, TNOTE** first) const;
  // Notes are about to move, in list order, into voice v: the index follows
  // only when v has no note yet.
  void StartMoving(int v);
  // note has been moved into the voice given to StartMoving.
  void Moved(TNOTE* note);

  const TTRACK* owner;

 private:
  static constexpr uint64_t kInexact = UINT64_MAX;  // a count no list reaches

  // True while the index is exact and the list as it was made.
  bool Answers() const {
    if (*modificationCount == answersAt) return true;
    AssertInexact();
    return false;
  }
  // Stops debug builds that ask an index after its list changed.
  void AssertInexact() const;

  // Borrowed: the innermost live index of the thread. Tasks that run beside
  // each other make their own, or lend one (TVoiceIndexLoan) to only read it.
  static QX_CONSTINIT thread_local TVoiceIndex* active;
  friend class TVoiceIndexLoan;

  const uint64_t* modificationCount;  // the list's, borrowed
  // The count at which the index answers: the list's when the index was made,
  // kInexact when it cannot stand for the list.
  uint64_t answersAt = kInexact;
  int movingTo = -1;  // the voice that takes moved notes, -1: none
  // Only quantized notes: a list with any other note is left to the walks.
  std::vector<std::vector<TQNOTE*>> voices;
  // The notes and count of each voice, read by every answer without the
  // vectors' own bookkeeping; Spanned makes them anew after voices change.
  struct TVoiceSpan {
    TQNOTE* const* notes = nullptr;
    size_t count = 0;
  };
  void Spanned();
  std::vector<TVoiceSpan> spanTable;
  const TVoiceSpan* spans = nullptr;  // spanTable's
  size_t spanCount = 0;
  TVoiceIndex* outer;
};

// Makes index the active one of the calling thread while the loan lives: a
// task on another thread answers its walks from an index made before the
// tasks, which only read it (neither the list nor the index may change).
class TVoiceIndexLoan {
 public:
  explicit TVoiceIndexLoan(TVoiceIndex* index);
  ~TVoiceIndexLoan();
  TVoiceIndexLoan(const TVoiceIndexLoan&) = delete;
  TVoiceIndexLoan& operator=(const TVoiceIndexLoan&) = delete;

 private:
  TVoiceIndex* outer;
};
