#pragma once

#include <cstdint>
#include <vector>

class TMusicalObject;
class TNOTE;

// The notes of one list by voice, in list order. A voice's walk (NextNote of a
// voice, FirstNote of a voice) steps over every object of the other voices;
// on a merged score of many voices that is most of the work, and each step is
// a cache miss. While an index is alive, TNOTE::NextNote and TTRACK::FirstNote
// of its list answer from it, with the results of the walks: the index makes
// itself inexact (and the walks run as before) for a list it cannot stand for
// - an object that is not quantized, a note of no voice - and every answer is
// checked against the note's voice, so a note moved out of a voice sends the
// question back to the walk.
//
// The list must not change while the index lives, and no voice but through
// Moved: it is made for the stretches that only read (quantization, writing)
// or only move notes to a fresh voice (the voice check).
class TVoiceIndex {
 public:
  // Indexes the list that starts at head; owner is the track that holds it.
  TVoiceIndex(const void* owner, TMusicalObject* head);
  ~TVoiceIndex();
  TVoiceIndex(const TVoiceIndex&) = delete;
  TVoiceIndex& operator=(const TVoiceIndex&) = delete;

  // The innermost live index, or null.
  static TVoiceIndex* Active();
  // NextNote(v) of note into *next; false when the walk must answer.
  bool Next(const TNOTE* note, int v, TNOTE** next) const;
  // FirstNote(v) of the owner into *first; false when the walk must answer.
  bool First(int v, TNOTE** first) const;
  // Notes are about to move, in list order, into voice v: the index follows
  // only when v has no note yet.
  void StartMoving(int v);
  // note has been moved into the voice given to StartMoving.
  void Moved(TNOTE* note);

  const void* owner;

 private:
  bool exact = false;
  int movingTo = -1;  // the voice that takes moved notes, -1: none
  std::vector<std::vector<TNOTE*>> voices;
  TVoiceIndex* outer;
};
