#include "quantize/q_track.h"

#include "core/musical_object.h"
#include "quantize/tag_list.h"

TQTRACK::TQTRACK(long fileOffset) : TTRACK(fileOffset) { voiceCount = 0; }

TQTRACK::~TQTRACK() {
  DeleteTagList(tags);
  tags = nullptr;
}

const char* TQTRACK::ClassName() const { return "TQTRACK"; }

void TQTRACK::Merge(TTRACK* other) {
  if (TQTRACK* q = dynamic_cast<TQTRACK*>(other)) {
    tags = MergeTags(q->tags, tags);
    q->tags = nullptr;
  }
  TTRACK::Merge(other);
}

TNOTE* TQTRACK::NewNote(TFraction position, TFraction duration, uint8_t pitch,
                        uint8_t velocity) {
  return new TQNOTE(position, duration, pitch, velocity);
}

TMusicalObject* TQTRACK::FirstObject(int v) {
  TMusicalObject* first = TTRACK::FirstObject(v);
  return first && first->AsQuantized() ? first : nullptr;
}

void TQTRACK::BeforeQuantizeTrack() {}
