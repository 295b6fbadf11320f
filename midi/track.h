#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/fraction.h"

class TMusicalObject;
class TNOTE;
class TMetaTempo;
class TMetaMeter;

// The objects of one MIDI track (or one channel of it), a doubly linked list in
// time order. The track owns every object of its list.
class TTRACK {
 public:
  explicit TTRACK(long fileOffset);
  TTRACK(const TTRACK&) = delete;
  TTRACK& operator=(const TTRACK&) = delete;

  // Writing a plain track is not supported: prints and ends the program.
  // TQTRACK writes voices (control given and not this track) or tags from
  // `from` to `to` (to included when includeTo) and returns the end of the
  // last tag written.
  virtual TFraction Convert(std::FILE* out, TTRACK* control, TFraction from, TFraction to,
                            bool includeTo);
  virtual const char* ClassName() const;
  virtual void DEBUG(std::FILE* out);
  // Takes over every object of other; the caller destroys other.
  virtual void Merge(TTRACK* other);
  // A new note of the track's note class, not inserted; the caller owns it.
  virtual TNOTE* NewNote(TFraction position, TFraction duration, uint8_t pitch,
                         uint8_t velocity);
  virtual ~TTRACK();  // deletes every object still listed
  virtual TMusicalObject* FirstObject(int v);
  virtual TNOTE* FirstNote(int v);

  // Adopts object. Of equal positions the newest comes first.
  void Insert(TMusicalObject* object);
  // Insert with the walk begun behind start (null: at the head). start must be
  // an object of this list lying before object's position; in a sorted list the
  // result is that of Insert, without walking the objects up to start again.
  void InsertFrom(TMusicalObject* object, TMusicalObject* start);
  // Insert with the walk begun near hint (an object of this list, or null for
  // the head): back from hint past every object not earlier than object, then
  // on as Insert. In a sorted list the result is that of Insert, without the
  // walk from the head.
  void InsertNear(TMusicalObject* object, TMusicalObject* hint);
  TMetaTempo* FirstTempo() const;
  TMetaMeter* FirstMeter() const;
  // Tempo of the last tempo object strictly before time (the first one's
  // before it); 0 with a message when there is none.
  int16_t GetTempo(TFraction time) const;
  // Cuts the run of from's voice (from up to, not including, to) out of the
  // list; the caller owns the returned chain.
  TMusicalObject* DetachedVoice(TMusicalObject* from, TMusicalObject* to);
  void shiftVoices(int offset);
  // Both destroy the objects from `from` up to, not including, `to`.
  void DeleteRange(TMusicalObject* from, TMusicalObject* to);
  void DeleteFrom(TMusicalObject* from, TMusicalObject* to);
  // prev mirrors next, the head has no prev, positions never decrease.
  bool CheckList() const;
  // For code that relinks the list itself (a sort, a removal): counts the change.
  void ListChanged() { ++modificationCount; }

  // 16 bits: two tracks of 128 voices each must not wrap round to none.
  uint16_t voiceCount = 0;
  int16_t channel = 0;
  long fileOffset = 0;
  TMusicalObject* lastInserted = nullptr;  // borrowed
  TMusicalObject* firstObject = nullptr;   // owns the list
  TTRACK* nextTrack = nullptr;             // borrowed; the file owns the chain
  // Every insert, detach, delete, merge, sort, removal and voice shift of the
  // list adds one; an index over the list answers only while it is unchanged.
  uint64_t modificationCount = 0;
  int16_t number = -1;
  std::string name;  // text of the chunk's first track-name event; empty when none
};

// GetTempo of a track for times that mostly rise: the walk goes on from the
// object the last one returned and starts at the first tempo object again only
// when the time goes back (or is not whole ticks). The answers are GetTempo's;
// the track must not change while the cursor is used.
class TTempoCursor {
 public:
  explicit TTempoCursor(const TTRACK* track) : track(track) {}
  int16_t At(TFraction time);

 private:
  const TTRACK* track;
  TMetaTempo* current = nullptr;  // what the last walk returned
  TFraction lastTime;
  bool resumable = false;  // every position walked past and lastTime are whole ticks
};

// Appends track at the end of the nextTrack chain that starts at *list.
void AppendTrack(TTRACK** list, TTRACK* track);
// Puts newTrack directly behind track.
void InsertTrackAfter(TTRACK* track, TTRACK* newTrack);
