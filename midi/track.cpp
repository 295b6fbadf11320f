#include "midi/track.h"

#include <new>

#include "base/console.h"
#include "base/delete_linked.h"
#include "core/meta_object.h"
#include "core/musical_object.h"
#include "core/voice_index.h"

TTRACK::TTRACK(long fileOffset) : fileOffset(fileOffset) {}

TTRACK::~TTRACK() { DeleteFrom(firstObject, nullptr); }

TFraction TTRACK::Convert(std::FILE*, TTRACK*, TFraction, TFraction, bool) {
  Message("TTRACK::Convert not implemented\n");
  ExitProgram(1);
}

const char* TTRACK::ClassName() const { return "TTRACK"; }

void TTRACK::DEBUG(std::FILE* out) {
  std::fprintf(out, "Track: %d\n", number);
  for (TMusicalObject* o = firstObject; o; o = o->next) o->DEBUG(out);
}

void TTRACK::Merge(TTRACK* other) {
  if (!other) {
    Message("TTRACK:Merge track2==NULL\n");
    return;
  }
  Message("Merge track %d:%d\n", number, other->number);
  // A track merged into itself would link its list into a cycle.
  if (other == this) return;
  other->shiftVoices(voiceCount);
  ListChanged();
  other->ListChanged();
  voiceCount = static_cast<uint16_t>(voiceCount + other->voiceCount);

  // Runs of one list that fall between two objects of the other keep their
  // own links: links are set only where the merge changes lists, and each
  // run is compared with the other list's next position, read once.
  TMusicalObject* a = firstObject;
  TMusicalObject* b = other->firstObject;
  TMusicalObject* head = nullptr;
  TMusicalObject* tail = nullptr;
  auto append = [&head, &tail](TMusicalObject* first, TMusicalObject* last) {
    first->prev = tail;
    if (tail) {
      tail->next = first;
    } else {
      head = first;
    }
    tail = last;
  };
  while (a && b) {
    // This track's run up to b's position: of equal positions its objects
    // stay first.
    if (!(b->position < a->position)) {
      const TFraction bAt = b->position;
      TMusicalObject* last = a;
      while (last->next && !(bAt < last->next->position)) last = last->next;
      TMusicalObject* rest = last->next;
      append(a, last);
      a = rest;
      if (!a) break;
    }
    // The other's run before a.
    const TFraction aAt = a->position;
    TMusicalObject* last = b;
    while (last->next && last->next->position < aAt) last = last->next;
    TMusicalObject* rest = last->next;
    append(b, last);
    b = rest;
  }
  TMusicalObject* rest = a ? a : b;
  if (rest) {
    append(rest, rest);  // the remainder keeps its own links
  } else if (tail) {
    tail->next = nullptr;
  }
  firstObject = head;

  other->firstObject = nullptr;
  other->lastInserted = nullptr;
  if (nextTrack == other) nextTrack = other->nextTrack;
  lastInserted = nullptr;
}

TNOTE* TTRACK::NewNote(TFraction position, TFraction duration, uint8_t pitch, uint8_t velocity) {
  return new (std::nothrow) TNOTE(position, duration, pitch, velocity);
}

TMusicalObject* TTRACK::FirstObject(int v) {
  if (!firstObject) return nullptr;
  if (v < 0 || firstObject->voice == v) return firstObject;
  return firstObject->NextInVoice(v);
}

TNOTE* TTRACK::FirstNote(int v) {
  TNOTE* indexed = nullptr;
  if (const TVoiceIndex* index = TVoiceIndex::Active()) {
    if (index->owner == this && index->First(v, &indexed)) return indexed;
  }
  for (TMusicalObject* o = FirstObject(v); o; o = o->NextInVoice(v)) {
    if (HasClassName(o, kNoteClassName)) return o->AsNote();
  }
  return nullptr;
}

void TTRACK::Insert(TMusicalObject* object) {
  // In the sorted list every object up to the last inserted one lies at or
  // before its time, so for a strictly later object the walk from the head
  // would pass them all: start behind it instead (files are read in time order).
  if (object && lastInserted && PositionAfter(object, lastInserted)) {
    InsertFrom(object, lastInserted);
    return;
  }
  InsertFrom(object, nullptr);
}

void TTRACK::InsertFrom(TMusicalObject* object, TMusicalObject* start) {
  if (!object) {
    Message("TTRACK::Insert: ptr == NULL!\n");
    return;
  }
  // Insert before the first object that is not earlier: of equal positions
  // the newest comes first.
  TMusicalObject* before = start;
  TMusicalObject* cur = start ? start->next : firstObject;
  while (cur && PositionAfter(object, cur)) {
    before = cur;
    cur = cur->next;
  }
  object->prev = before;
  object->next = cur;
  if (before) {
    before->next = object;
  } else {
    firstObject = object;
  }
  if (cur) cur->prev = object;
  lastInserted = object;
  ListChanged();
}

void TTRACK::InsertNear(TMusicalObject* object, TMusicalObject* hint) {
  TMusicalObject* before = hint;
  while (before && object && !PositionAfter(object, before)) before = before->prev;
  InsertFrom(object, before);
}

TMetaTempo* TTRACK::FirstTempo() const {
  for (TMusicalObject* o = firstObject; o; o = o->next) {
    if (HasClassName(o, kTempoClassName)) return o->AsTempo();
  }
  return nullptr;
}

TMetaMeter* TTRACK::FirstMeter() const {
  for (TMusicalObject* o = firstObject; o; o = o->next) {
    if (HasClassName(o, kMeterClassName)) return o->AsMeter();
  }
  return nullptr;
}

int16_t TTRACK::GetTempo(TFraction time) const {
  TMetaTempo* cur = FirstTempo();
  if (!cur) {
    Message("TTRACK::GetTempo abstime not found !\n");
    return 0;
  }
  // A change exactly at time is not yet in effect.
  for (TMetaTempo* t = cur->NextTempo(-1); t && t->position < time; t = t->NextTempo(-1)) cur = t;
  return cur->tempo;
}

int16_t TTempoCursor::At(TFraction time) {
  // Whole ticks compare exactly, so a walk that passed an object for an
  // earlier time would pass it again for this one.
  const bool later = resumable && time.denominator == 1 && !(time < lastTime);
  if (!later || !current) {
    current = track ? track->FirstTempo() : nullptr;
    if (!current) {
      Message("TTRACK::GetTempo abstime not found !\n");
      return 0;
    }
    resumable = true;
  }
  for (TMetaTempo* t = current->NextTempo(-1); t && t->position < time; t = t->NextTempo(-1)) {
    resumable = resumable && t->position.denominator == 1;
    current = t;
  }
  resumable = resumable && time.denominator == 1;
  lastTime = time;
  return current->tempo;
}

TMusicalObject* TTRACK::DetachedVoice(TMusicalObject* from, TMusicalObject* to) {
  if (!from) return nullptr;
  const int16_t v = from->voice;
  if (to && to->voice != v && to != from->next) {
    Message("TTRACK::DetachedVoice: different voices!\n");
    return nullptr;
  }
  auto unlink = [this](TMusicalObject* o) {
    if (o->prev) {
      o->prev->next = o->next;
    } else {
      firstObject = o->next;
    }
    if (o->next) o->next->prev = o->prev;
    o->next = nullptr;
    o->prev = nullptr;
  };
  TMusicalObject* cur = from->next;
  unlink(from);
  TMusicalObject* tail = from;
  while (cur && cur != to) {
    TMusicalObject* rest = cur->next;
    if (cur->voice == v) {
      unlink(cur);
      tail->next = cur;
      cur->prev = tail;
      tail = cur;
    }
    cur = rest;
  }
  lastInserted = nullptr;
  ListChanged();
  return from;
}

void TTRACK::shiftVoices(int offset) {
  if (offset <= 0) {
    Message("shiftVoices: illegal offset %d!\n", offset);
    return;
  }
  for (TMusicalObject* o = firstObject; o; o = o->next) {
    if (o->voice >= 0) o->voice = static_cast<int16_t>(o->voice + offset);
  }
  ListChanged();
}

void TTRACK::DeleteRange(TMusicalObject* from, TMusicalObject* to) {
  TMusicalObject* o = from;
  while (o && o != to) {
    TMusicalObject* rest = o->next;
    if (o->prev) {
      o->prev->next = rest;
    } else {
      firstObject = rest;
    }
    if (rest) rest->prev = o->prev;
    delete o;
    o = rest;
  }
  lastInserted = nullptr;
  ListChanged();
}

void TTRACK::DeleteFrom(TMusicalObject* from, TMusicalObject* to) {
  if (from) {
    TMusicalObject* before = from->prev;
    DeleteLinked(from, &TMusicalObject::next, to);
    if (before) {
      before->next = to;
    } else {
      firstObject = to;
    }
    if (to) to->prev = before;
  }
  lastInserted = nullptr;
  ListChanged();
}

bool TTRACK::CheckList() const {
  const TMusicalObject* prev = nullptr;
  for (const TMusicalObject* o = firstObject; o; o = o->next) {
    if (o->prev != prev) return false;
    if (prev && prev->position > o->position) return false;
    prev = o;
  }
  return true;
}

void AppendTrack(TTRACK** list, TTRACK* track) {
  if (!list || !track) return;
  TTRACK** link = list;
  while (*link) link = &(*link)->nextTrack;
  *link = track;
}

void InsertTrackAfter(TTRACK* track, TTRACK* newTrack) {
  if (!track || !newTrack) return;
  newTrack->nextTrack = track->nextTrack;
  track->nextTrack = newTrack;
}
