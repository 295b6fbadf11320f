#pragma once

#include <cstdint>
#include <vector>

#include "core/fraction.h"
#include "quantize/tag_list.h"

class TTRACK;
class TNOTE;

using TagMarker = TTagList* (*)(TNOTE* first);
TTagList* DoForAllVoices(TTRACK* track, TagMarker marker);
// The times of the same list's tags, in its order, into times; the tags are
// not linked in that order (LinkInOrder, or MergeTags of the tables, links
// them, and the chain owns them then).
void DoForAllVoices(TTRACK* track, TagMarker marker, std::vector<TTagTimes>* times);
TTagList* MarkSlurs(TNOTE* first);
TTagList* MarkStaccato(TNOTE* first);
// MarkStaccato's test of a note: its written value over its sounding length
// above 3/2, with the quotient as the fraction division leaves it.
bool SoundsShort(TFraction written, TFraction sounding);
int16_t TagStateAt(const TTagList* list, TFraction t, int v);

// TagStateAt by binary search: the writer asks twice per note, and the walk
// from the head makes a long score quadratic. Times are compared with the
// operators of the walk, which order positive denominators by exact value;
// one quirk of the walk is kept: a tag whose start has the value of t but
// another spelling (2/4 and 1/2 are not equal fractions) ends it. A list or a
// time with a denominator that is not positive is answered by TagStateAt
// itself. Neither the list nor the times, durations and voices of
// its notes may change while the index is used.
class TTagStateIndex {
 public:
  explicit TTagStateIndex(const TTagList* list);
  // The same index where list is MergeTags of the lists whose times are a
  // and b, read from the tables; they are freed once read, before the keys
  // are made.
  TTagStateIndex(const TTagList* list, std::vector<TTagTimes>&& a, std::vector<TTagTimes>&& b);
  int16_t At(TFraction t, int v) const;
  bool Indexed() const { return indexed; }
  // True where the starts never go back and starts of one value are equal
  // fractions: then every voice's state depends on that voice's tags alone.
  bool Ordered() const { return ordered; }
  // True where the voice cursors compare in integer keys: the starts and ends
  // scaled to a common denominator.
  bool Keyed() const { return common > 0; }

  // At for the notes of one voice, asked in nearly rising times: where the
  // list is ordered, each group of the voice keeps how many of its tags start
  // by the last time asked and steps from there, instead of searching all
  // tags. Other voices and lists are answered by At. One cursor per voice
  // writer; the index must outlive it.
  class TVoiceCursor {
   public:
    TVoiceCursor(const TTagStateIndex& index, int v);
    int16_t At(TFraction t, int v);
    // At(position + duration, v), the sum formed only where the answer
    // needs it: the end of a note mostly lies in the window of the last
    // answer, which its value alone decides.
    int16_t AtEnd(TFraction position, TFraction duration, int v);

   private:
    // At of a time of the voice in fractions, and in the key of its value.
    int16_t StateAt(TFraction t);
    int16_t StateAt(TFraction t, int64_t key);

    const TTagStateIndex& index;
    bool stepping = false;  // the index is indexed and ordered: this voice's groups step
    int32_t lastDenominator = 0;  // the last time's denominator and its factor to the keys
    int64_t lastScale = 0;
    int voice;
    size_t firstGroup = 0;  // the voice's groups: firstGroup up to endGroup
    size_t endGroup = 0;
    std::vector<size_t> started;  // per group: its tags that start by the last time
    // Keys from low up to below high, where none of the groups' counts and
    // states changes from the last keyed answer (low > high: none known):
    // the next time of a voice mostly lies there.
    int64_t low = 1;
    int64_t high = 0;
    int16_t lastState = 0;
    int32_t lastSumDenominator = 0;  // the last sum's denominator and its factor to the keys
    int64_t lastSumScale = 0;
  };

 private:
  // A time as its two fields, without the validity no comparison reads: the
  // tables hold one or two per tag while every note is alive.
  struct TTime {
    TTime(TFraction f) : numerator(f.numerator), denominator(f.denominator) {}
    TFraction Value() const { return TTagTimes::Fields(numerator, denominator); }
    int32_t numerator;
    int32_t denominator;
  };

  // The tags of one voice and type in list order: their indices and the
  // latest end among them up to each one.
  struct Group {
    int voice = 0;
    int16_t type = 0;
    std::vector<uint32_t> index;
    std::vector<TTime> latestEnd;
    // Where keyed: the values of start and latestEnd over the common denominator.
    std::vector<int64_t> startKey;
    std::vector<int64_t> latestEndKey;
    mutable size_t lastWithin = 0;  // where the last search ended
    // Where the last search of the tags taken ended, in the voice's first
    // group: voices may be asked about on several threads at once.
    mutable size_t lastTaken = 0;
  };

  // Fills the tables from walk; done() is called once the walks are no longer needed.
  template <typename Count, typename Walk, typename Done>
  void Build(const Count& tally, const Walk& walk, const Done& done);
  // Keys of the groups' starts and latest ends, where they can be made.
  void MakeKeys();
  // How many tags from the head the walk for t takes; last is the search hint.
  size_t Taken(TFraction t, size_t& last) const;

  const TTagList* list;
  bool indexed = false;
  bool ordered = false;
  int64_t common = 0;  // the keys' denominator; 0: not keyed
  std::vector<TTime> starts;  // in list order
  // Latest start up to each tag: the walk stops at the first tag past t,
  // which is the first one whose latest start lies past t. Empty where the
  // list is ordered: the starts are the latest starts then.
  std::vector<TTime> latestStart;
  std::vector<Group> groups;  // sorted by voice
};
