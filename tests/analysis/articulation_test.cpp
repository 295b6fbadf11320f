#include "analysis/articulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/console.h"
#include "core/musical_object.h"
#include "quantize/q_track.h"
#include "tests/support/test_support.h"

namespace {

// Quantized notes linked by hand, in the order added; owns them.
class NoteChain {
 public:
  NoteChain() = default;
  NoteChain(const NoteChain&) = delete;
  NoteChain& operator=(const NoteChain&) = delete;
  ~NoteChain() { DeleteChain(head); }

  TQNOTE* Add(TFraction position, TFraction duration, int v = 0) {
    TQNOTE* note = new TQNOTE(position, duration, 60, 64);
    note->voice = static_cast<int16_t>(v);
    if (tail) {
      tail->next = note;
      note->prev = tail;
    } else {
      head = note;
    }
    tail = note;
    notes.push_back(note);
    return note;
  }
  // "0-1 2-3": the regions as indices of their first and last notes.
  std::string Regions(const TTagList* tags) const {
    std::string text;
    for (const TTagList* tag = tags; tag; tag = tag->next) {
      if (!text.empty()) text += " ";
      text += std::to_string(Index(tag->start)) + "-" + std::to_string(Index(tag->end));
    }
    return text;
  }
  int Index(const TNOTE* note) const {
    for (size_t i = 0; i < notes.size(); ++i) {
      if (notes[i] == note) return static_cast<int>(i);
    }
    return -1;
  }

  TMusicalObject* head = nullptr;
  TMusicalObject* tail = nullptr;
  std::vector<TQNOTE*> notes;
};

// Times in eighths.
struct Played { int position, duration, voice; };

// times holds the tags of list, in its order, with their notes' times.
void ExpectTimesOf(const TTagList* list, const std::vector<TTagTimes>& times) {
  size_t i = 0;
  for (const TTagList* tag = list; tag; tag = tag->next, ++i) {
    ASSERT_LT(i, times.size());
    const TTagTimes& t = times[i];
    ASSERT_EQ(tag, t.tag);
    const TFraction end = tag->end->position + tag->end->duration;
    EXPECT_TRUE(SameFields(tag->start->position, t.Start()));
    EXPECT_TRUE(SameFields(end, t.End()));
    EXPECT_EQ(tag->start->voice, t.voice);
    EXPECT_EQ(tag->type, t.type);
  }
  EXPECT_EQ(i, times.size());
}

TEST(MarkSlurs, SpansEveryRunOfNotesThatReachTheirSuccessors) {
  struct Case { const char* name; std::vector<Played> notes; const char* regions; };
  const Case cases[] = {
      {"touch, then a gap", {{0, 2, 0}, {2, 2, 0}, {6, 2, 0}}, "0-1"},
      {"four touching", {{0, 2, 0}, {2, 2, 0}, {4, 2, 0}, {6, 2, 0}}, "0-3"},
      {"a single note", {{0, 2, 0}}, ""},
      {"overlapping", {{0, 4, 0}, {2, 2, 0}}, "0-1"},
      {"a gap, then touching", {{0, 1, 0}, {2, 2, 0}, {4, 2, 0}}, "1-2"},
      {"two runs", {{0, 2, 0}, {2, 1, 0}, {4, 2, 0}, {6, 2, 0}}, "0-1 2-3"},
      {"never touching", {{0, 1, 0}, {2, 1, 0}}, ""},
      {"another voice between", {{0, 2, 0}, {1, 8, 1}, {2, 2, 0}}, "0-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoteChain chain;
    for (const Played& p : c.notes) chain.Add(F(p.position, 8), F(p.duration, 8), p.voice);
    TTagList* tags = MarkSlurs(chain.notes[0]);
    EXPECT_EQ(c.regions, chain.Regions(tags));
    for (const TTagList* tag = tags; tag; tag = tag->next) EXPECT_EQ(kSlurTag, tag->type);
    DeleteTagList(tags);
  }
  EXPECT_EQ(nullptr, MarkSlurs(nullptr));
}

TEST(MarkStaccato, MarksNotesPlayedForLessThanTwoThirdsOfTheirValue) {
  struct Case { TFraction played; bool staccato; };
  const Case cases[] = {{F(1, 8), true}, {F(3, 16), false}, {F(1, 6), false},
                        {F(1, 4), false}, {F(0), false}, {F(1, 7), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.played.AsDouble());
    NoteChain chain;
    TQNOTE* note = chain.Add(F(0), c.played);
    note->durationShift = F(1, 4) - c.played;  // written as a quarter
    TTagList* tags = MarkStaccato(note);
    EXPECT_EQ(c.staccato ? "0-0" : "", chain.Regions(tags));
    if (tags) {
      EXPECT_EQ(kStaccatoTag, tags->type);
    }
    DeleteTagList(tags);
  }
}

// The cross products must answer as the division, whose quotient loses
// precision where its denominator passes 50000: near and past that bound, with
// unreduced fields and numerators near the 32-bit limits.
TEST(MarkStaccato, TheShortTestAnswersAsTheQuotient) {
  const auto raw = [](int32_t n, int32_t d) {
    TFraction f;
    f.numerator = n;
    f.denominator = d;
    return f;
  };
  std::vector<TFraction> written;
  std::vector<TFraction> sounding;
  const int32_t denominators[] = {1, 2, 3, 4, 6, 7, 16, 48, 96, 384, 1536, 7680, 25000,
                                  49999, 50000, 50001, 65536, 1 << 20, INT32_MAX};
  const int32_t numerators[] = {-3, 0, 1, 2, 3, 5, 9, 17, 255, 12345, 33333, 50000, 50001,
                                99999, 1 << 24, INT32_MAX / 2, INT32_MAX, INT32_MIN};
  for (int32_t d : denominators) {
    for (int32_t n : numerators) {
      written.push_back(raw(n, d));
      if (n > 0) sounding.push_back(raw(n, d));
    }
  }
  uint64_t seed = 12345;
  const auto next = [&seed](uint32_t below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int32_t>((seed >> 33) % below);
  };
  for (int i = 0; i < 800; ++i) {
    written.push_back(F(next(64) + 1, int32_t{1} << next(8)));
    sounding.push_back(F(next(200000) + 1, 1 + next(60000)));
  }
  for (TFraction w : written) {
    for (TFraction s : sounding) {
      ASSERT_EQ(w / s > TFraction(3, 2), SoundsShort(w, s))
          << w.numerator << "/" << w.denominator << " over " << s.numerator << "/" << s.denominator;
    }
  }
}

TEST(MarkStaccato, GivesEveryNoteItsOwnTag) {
  NoteChain chain;
  for (int i = 0; i < 3; ++i) chain.Add(F(i, 4), F(1, 16))->durationShift = F(3, 16);
  chain.Add(F(3, 4), F(1, 16), 1)->durationShift = F(3, 16);  // another voice
  TTagList* tags = MarkStaccato(chain.notes[0]);
  EXPECT_EQ("0-0 1-1 2-2", chain.Regions(tags));
  DeleteTagList(tags);
}

TEST(TagStateAt, CoversFromTheStartUpToTheEndOfTheLastNote) {
  NoteChain chain;
  TQNOTE* a = chain.Add(F(0), F(1, 4), 1);
  TQNOTE* b = chain.Add(F(1, 4), F(1, 4), 1);
  TQNOTE* c = chain.Add(F(1, 4), F(1, 2), 2);
  TTagList* tags = new TTagList(kSlurTag, a, b);
  tags->SetNext(new TTagList(kStaccatoTag, b));
  tags->next->SetNext(new TTagList(kSlurTag, c));
  struct Case { TFraction t; int v; int state; };
  const Case cases[] = {{F(-1, 8), 1, 0}, {F(0), 1, 1},    {F(1, 4), 1, 5}, {F(7, 16), 1, 5},
                        {F(1, 2), 1, 0},  {F(1, 4), 2, 1}, {F(3, 4), 2, 0}, {F(1, 8), 2, 0},
                        {F(1, 4), 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.t.AsDouble() << " voice " << k.v);
    EXPECT_EQ(k.state, TagStateAt(tags, k.t, k.v));
  }
  EXPECT_EQ(0, TagStateAt(nullptr, F(0), 1));
  DeleteTagList(tags);
}

// The writer asks the index instead of walking the list from its head; on
// generated lists (sorted or not, with times the keys cannot hold) every
// answer must be the walk's.
TEST(TagStateAt, TheIndexAnswersAsTheWalk) {
  TestRandom random(2024);
  auto next = [&random](int range) { return random.Below(range); };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    NoteChain chain;
    const int notes = 5 + next(60);
    // 93: not all reduced alike. 49999: past 20 whole notes, asked at times
    // over 34961, where scaling to the common multiple passes 32 bits.
    const bool wide = round % 10 == 8;
    const int denominator = round % 10 == 9 ? 93 : wide ? 49999 : 16;
    const long offset = wide ? 20L * denominator : 0;
    // Voices on both sides of 64: the index finds the groups of small voices
    // in a table and of the others in a map.
    const int firstVoice = round % 10 == 3 ? 62 : 0;
    for (int i = 0; i < notes; ++i) {
      chain.Add(F(offset + i / 2 + next(3), denominator), F(1 + next(8), denominator),
                firstVoice + next(4));
    }
    // Tags in list order of their starts, and every fifth round shuffled a little.
    TTagList* head = nullptr;
    TTagList* tail = nullptr;
    for (int i = 0; i < notes; ++i) {
      if (next(3) != 0) continue;
      const int last = std::min(notes - 1, i + next(4));
      TTagList* tag = new TTagList(next(2) ? kSlurTag : kStaccatoTag, chain.notes[i], chain.notes[last]);
      if (round % 5 == 4 && tail && next(2)) {  // out of order
        tag->next = head;
        head = tag;
        continue;
      }
      if (tail) {
        tail->next = tag;
      } else {
        head = tag;
      }
      tail = tag;
    }
    if (round == 7) chain.notes[1]->position = F(1, 3);  // a denominator the others do not share
    const TTagStateIndex index(head);
    const TTagStateIndex timed(head, TagTimesOf(head), {});  // the writer's form
    ASSERT_EQ(index.Ordered(), timed.Ordered());
    ASSERT_EQ(index.Keyed(), timed.Keyed());
    for (int q = 0; q < 200; ++q) {
      const TFraction t = wide && q % 2 ? F(20L * 34961 + next(40), 34961)
                          : q % 17 == 0 ? F(next(200) - 20, 48)
                                        : F(2 * offset + next(80) - 8, denominator * 2);
      const int v = firstVoice + next(5) - 1;
      ASSERT_EQ(TagStateAt(head, t, v), index.At(t, v)) << t.numerator << "/" << t.denominator << " v" << v;
      ASSERT_EQ(index.At(t, v), timed.At(t, v));
    }
    DeleteTagList(head);
  }
}

// A fuzzed file gave thousands of tags at times of large coprime
// denominators (tempo statistics on a PPQ of 239): no common denominator
// holds them, the index used to give up, and the writer's walk from the head
// for every note took minutes. The index now takes any positive denominator
// and still answers as the walk, the walk's spelling quirk included: a start
// of 62/93 is not "<=" 2/3, so it ends the walk there.
TEST(TagStateAt, TimesWithoutACommonDenominatorAreIndexed) {
  NoteChain chain;
  const long denominators[] = {239 * 4, 7919, 9973, 12011, 31 * 3};
  for (int i = 0; i < 60; ++i) {
    const long d = denominators[i % 5];
    chain.Add(F(i * d / 20, d), F(d / 7, d), i % 3);
  }
  chain.Add(F(62, 93), F(1, 4), 1);  // 2/3 in a spelling Normalize keeps
  chain.Add(F(1, 3), F(1, 2), 5);    // behind it, in a voice of its own
  TTagList* head = nullptr;
  TTagList* tail = nullptr;
  for (size_t i = 0; i < chain.notes.size(); ++i) {
    if (i < 60 && chain.notes[i]->position > F(2, 3)) continue;
    TTagList* tag = new TTagList(i % 2 ? kSlurTag : kStaccatoTag, chain.notes[i]);
    (tail ? tail->next : head) = tag;
    tail = tag;
  }
  const TTagStateIndex index(head);
  ASSERT_TRUE(index.Indexed());
  for (int q = -5; q < 80; ++q) {
    for (const TFraction t : {F(q, 97), F(q, 93), F(q * 239, 956)}) {
      for (int v : {0, 1, 2, 5}) {
        ASSERT_EQ(TagStateAt(head, t, v), index.At(t, v)) << t.numerator << "/" << t.denominator << " v" << v;
      }
    }
  }
  // The walk for 2/3 ends at the 62/93 tag; the one for 62/93 goes past it.
  ASSERT_EQ(93, F(62, 93).denominator);
  EXPECT_EQ(0, TagStateAt(head, F(2, 3), 5));
  EXPECT_EQ(0, index.At(F(2, 3), 5));
  EXPECT_NE(0, index.At(F(62, 93), 5));
  DeleteTagList(head);
}

// The writer asks a cursor per voice, at each note's start and end. On sorted
// lists (where the cursor steps) and on others (where it asks the index), with
// notes held over many tags, times in other spellings and notes of other
// voices asked through the cursor, every answer must be the walk's.
TEST(TagStateAt, TheVoiceCursorAnswersAsTheWalk) {
  TestRandom random(77);
  auto next = [&random](int range) { return random.Below(range); };
  int orderedRounds = 0;
  int keyedRounds = 0;
  int keyedSpelledRounds = 0;  // keys of starts not in lowest terms
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    NoteChain chain;
    const int notes = 10 + next(120);
    // Every sixth round starts are spelled 2/32 for 1/16: some of them, or
    // every twelfth round all of them (sorted starts, keys of starts not in
    // lowest terms).
    const bool spelled = round % 6 == 5;
    TFraction at;
    for (int i = 0; i < notes; ++i) {
      if (next(3) != 0) at = at + F(next(3), 16);
      // Now and then a note held over many of its successors.
      // Every third round some end on a 32nd: keyed times of other spellings.
      const TFraction length = next(12) == 0                   ? F(8 + next(40), 16)
                               : round % 3 == 1 && next(4) == 0 ? F(1 + 2 * next(4), 32)
                                                                : F(1 + next(4), 16);
      chain.Add(at, length, next(3));
    }
    // Every fourth round ends over large coprime denominators: no common one
    // holds them, and the cursors compare fractions.
    if (round % 4 == 2) {
      for (int k = 0; k < 3; ++k) chain.notes[static_cast<size_t>(k)]->duration = F(1, 49997 + k);
    }
    TTagAppender tags;
    for (int i = 0; i < notes; ++i) {
      if (next(2) != 0) continue;
      const int last = std::min(notes - 1, i + next(5));
      tags.Append(new TTagList(next(2) ? kSlurTag : kStaccatoTag, chain.notes[i], chain.notes[last]));
    }
    if (round % 6 == 4 && tags.head && tags.head->next) {  // out of order
      TTagList* second = tags.head->next;
      tags.head->next = second->next;
      second->next = tags.head;
      tags.head = second;
    }
    if (spelled) {
      for (TQNOTE* note : chain.notes) {
        if (note->position.denominator == 16 && (round % 12 == 11 || next(2) == 0)) {
          note->position.numerator *= 2;
          note->position.denominator = 32;
        }
      }
    }
    const TTagStateIndex index(tags.head);
    // The writer's form, the list's times as either of the two merged.
    const TTagStateIndex timed = round % 2
        ? TTagStateIndex(tags.head, TagTimesOf(tags.head), {})
        : TTagStateIndex(tags.head, {}, TagTimesOf(tags.head));
    ASSERT_TRUE(index.Indexed());
    ASSERT_TRUE(timed.Indexed());
    ASSERT_EQ(index.Ordered(), timed.Ordered());
    ASSERT_EQ(index.Keyed(), timed.Keyed());
    if (index.Ordered()) ++orderedRounds;
    if (index.Keyed()) ++keyedRounds;
    if (index.Keyed() && spelled) ++keyedSpelledRounds;
    for (int v = 0; v < 4; ++v) {
      TTagStateIndex::TVoiceCursor cursor(index, v);
      TTagStateIndex::TVoiceCursor timedCursor(timed, v);
      for (const TQNOTE* note : chain.notes) {
        if (note->voice != v && next(8) != 0) continue;
        const int asked = next(10) == 0 ? (v + 1) % 4 : v;
        const TFraction end = note->position + note->duration;
        TFraction respelled[2];  // the end's value in other spellings
        for (int k = 0; k < 2; ++k) {
          respelled[k].numerator = end.numerator * (k + 2);
          respelled[k].denominator = end.denominator * (k + 2);
        }
        for (const TFraction t : {note->position, end, respelled[0], respelled[1]}) {
          ASSERT_EQ(TagStateAt(tags.head, t, asked), cursor.At(t, asked))
              << t.numerator << "/" << t.denominator << " v" << asked;
        }
        // The end as the writer asks for it, after the note's start.
        ASSERT_EQ(TagStateAt(tags.head, note->position, asked), cursor.At(note->position, asked));
        ASSERT_EQ(TagStateAt(tags.head, end, asked), cursor.AtEnd(note->position, note->duration, asked))
            << end.numerator << "/" << end.denominator << " v" << asked;
        ASSERT_EQ(TagStateAt(tags.head, note->position, asked), timedCursor.At(note->position, asked));
        ASSERT_EQ(TagStateAt(tags.head, end, asked),
                  timedCursor.AtEnd(note->position, note->duration, asked));
      }
    }
    DeleteTagList(tags.head);
  }
  // Both ways were taken.
  EXPECT_GT(orderedRounds, 20);
  EXPECT_LT(orderedRounds, 60);
  EXPECT_GT(keyedRounds, 10);
  EXPECT_LT(keyedRounds, orderedRounds);
  EXPECT_GT(keyedSpelledRounds, 0);
}

// The writer merges the tags' tables: the list must be MergeTags', ties and
// starts of one value in other spellings (2/8 is not "<=" 1/4) included, on
// lists long enough to be read in pieces.
TEST(MergeTags, TheTimedMergeGivesTheListOfTheMerge) {
  TestRandom random(5);
  for (const int length : {0, 1, 30, 70000}) {
    SCOPED_TRACE(length);
    NoteChain chain;
    for (int i = 0; i < length; ++i) {
      TQNOTE* note = chain.Add(F(i / 4, 4), F(1 + random.Below(4), 8), random.Below(3));
      if (random.Below(5) == 0) note->position.numerator *= 2, note->position.denominator *= 2;
    }
    TTagAppender lists[2];
    for (int i = 0; i < length; ++i) {
      lists[random.Below(2)].Append(new TTagList(random.Below(2) ? kSlurTag : kStaccatoTag,
                                                 chain.notes[i]));
    }
    // The plain merge of copies of the lists gives the expected order.
    std::map<const TTagList*, const TTagList*> original;
    TTagAppender copied[2];
    for (int k = 0; k < 2; ++k) {
      for (TTagList* tag = lists[k].head; tag; tag = tag->next) {
        copied[k].Append(new TTagList(tag->type, tag->start, tag->end));
        original[copied[k].tail] = tag;
      }
    }
    std::vector<const TTagList*> expected;
    TTagList* plain = MergeTags(copied[0].head, copied[1].head);
    for (const TTagList* tag = plain; tag; tag = tag->next) expected.push_back(original[tag]);
    DeleteTagList(plain);
    std::vector<TTagTimes> a = TagTimesOf(lists[0].head);
    std::vector<TTagTimes> b = TagTimesOf(lists[1].head);
    ExpectTimesOf(lists[0].head, a);
    std::vector<TTagTimes> merged;
    ForEachMerged(a, b, [&merged](const TTagTimes& times) { merged.push_back(times); });
    TTagList* head = MergeTags(a, b);
    std::vector<const TTagList*> order;
    for (const TTagList* tag = head; tag; tag = tag->next) order.push_back(tag);
    EXPECT_EQ(expected, order);
    ExpectTimesOf(head, merged);
    // The index of the tables answers as the one of the list.
    const TTagStateIndex index(head);
    const TTagStateIndex timed(head, std::move(a), std::move(b));
    for (int q = 0; q < 100 && length > 0; ++q) {
      const TFraction t = F(random.Below(length / 2 + 4), 8);
      const int v = random.Below(3);
      ASSERT_EQ(index.At(t, v), timed.At(t, v));
    }
    DeleteTagList(head);
  }
}

TEST(MergeTags, RelinksBothListsInOrderOfTheirStarts) {
  NoteChain chain;
  TQNOTE* n[4];
  for (int i = 0; i < 4; ++i) n[i] = chain.Add(F(i, 4), F(1, 4));
  TTagList* a0 = new TTagList(kSlurTag, n[0]);
  TTagList* a1 = new TTagList(kSlurTag, n[1]);
  TTagList* a2 = new TTagList(kSlurTag, n[2]);
  a0->SetNext(a1);
  a1->SetNext(a2);
  TTagList* b1 = new TTagList(kStaccatoTag, n[1]);
  TTagList* b3 = new TTagList(kStaccatoTag, n[3]);
  b1->SetNext(b3);
  TTagList* merged = MergeTags(a0, b1);
  std::vector<TTagList*> order;
  for (TTagList* tag = merged; tag; tag = tag->next) order.push_back(tag);
  EXPECT_EQ((std::vector<TTagList*>{a0, a1, b1, a2, b3}), order);  // ties: a first
  EXPECT_EQ(merged, MergeTags(merged, nullptr));
  EXPECT_EQ(merged, MergeTags(nullptr, merged));
  EXPECT_EQ(nullptr, MergeTags(nullptr, nullptr));
  DeleteTagList(merged);
}

// DoForAllVoices sorts once where merging voice after voice would walk the
// growing list each time; the list must be that of the merges, also for
// positions out of order and positions the keys cannot hold.
TEST(DoForAllVoices, GivesTheListOfTheMergesVoiceByVoice) {
  TestRandom random(31);
  auto next = [&random](int range) { return random.Below(range); };
  auto describe = [](const TTagList* tags) {
    std::string text;
    for (const TTagList* tag = tags; tag; tag = tag->next) {
      text += Format("%d:%d/%d-%d/%d ", tag->type, tag->start->position.numerator,
                     tag->start->position.denominator, tag->end->position.numerator,
                     tag->end->voice);
    }
    return text;
  };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    TQTRACK track(0);
    track.voiceCount = 5;
    for (int i = 0; i < 150; ++i) {
      TQNOTE* note = new TQNOTE(F(i / 3, 8), F(1 + next(3), 8), 60, 64);
      note->voice = static_cast<int16_t>(next(5));
      note->durationShift = F(next(3), 8);  // some come out staccato
      track.Insert(note);
    }
    if (round % 3 == 1) track.firstObject->next->next->position = F(40, 8);  // out of order
    if (round % 3 == 2) track.firstObject->next->position = F(1, 93);       // no common key
    if (round % 5 == 3) {  // in order, but no common denominator fits 32 bits
      TMusicalObject* o = track.firstObject;
      for (const long d : {49999, 49993, 49991}) {
        o->position = F(1, d);
        o = o->next;
      }
    }
    if (round % 5 == 4) {  // 1/8 spelled 2/16, which equals no 1/8
      for (TMusicalObject* o = track.firstObject; o; o = o->next) {
        if (o->position == F(1, 8) && next(2)) o->position.numerator = 2, o->position.denominator = 16;
      }
    }
    for (TagMarker marker : {MarkSlurs, MarkStaccato}) {
      TTagList* merged = nullptr;
      for (int v = 0; v < track.voiceCount; ++v) merged = MergeTags(marker(track.FirstNote(v)), merged);
      const std::string expected = describe(merged);
      DeleteTagList(merged);
      TTagList* sorted = DoForAllVoices(&track, marker);
      EXPECT_EQ(expected, describe(sorted));
      DeleteTagList(sorted);
      // The writer's form gives the same list and the times of its tags.
      std::vector<TTagTimes> times;
      DoForAllVoices(&track, marker, &times);
      TTagList* timed = LinkInOrder(times);
      EXPECT_EQ(expected, describe(timed));
      ExpectTimesOf(timed, times);
      DeleteTagList(timed);
    }
  }
}

TEST(DoForAllVoices, MergesTheListsOfEveryVoice) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, DoForAllVoices(nullptr, MarkSlurs));
  EXPECT_EQ("NULL Pointer in DoForAllVoices!\n", testing::internal::GetCapturedStdout());

  TQTRACK track(0);
  track.voiceCount = 3;  // voice 2 has no notes
  const Played played[] = {{0, 2, 0}, {1, 2, 1}, {2, 2, 0}, {3, 1, 1}, {4, 1, 1}};
  std::vector<TQNOTE*> notes;
  for (const Played& p : played) {
    TQNOTE* note = new TQNOTE(F(p.position, 8), F(p.duration, 8), 60, 64);
    note->voice = static_cast<int16_t>(p.voice);
    track.Insert(note);
    notes.push_back(note);
  }
  TTagList* tags = DoForAllVoices(&track, MarkSlurs);
  ASSERT_NE(nullptr, tags);
  EXPECT_EQ(notes[0], tags->start);
  EXPECT_EQ(notes[2], tags->end);
  ASSERT_NE(nullptr, tags->next);
  EXPECT_EQ(notes[1], tags->next->start);
  EXPECT_EQ(notes[4], tags->next->end);
  EXPECT_EQ(nullptr, tags->next->next);
  DeleteTagList(tags);
}

}  // namespace
