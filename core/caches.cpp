#include "core/caches.h"

// The empty keys: no denominator above 1 is 0, a note event's tag and a rest's
// milliseconds are below 2^24, and keys are 0 to 127.
QX_CONSTINIT thread_local TRecentValues<int32_t, TDenominatorFactors, 8> gDenominatorFactors(0);
QX_CONSTINIT thread_local TRecentValues<uint32_t, TListedText, 12> gListedNoteTexts(UINT32_MAX);
QX_CONSTINIT thread_local TRecentValues<uint32_t, TListedText, 10> gListedRestTexts(UINT32_MAX);
QX_CONSTINIT thread_local TRecentValues<TScoreNoteKey, TScoreNoteText, 11> gScoreNoteTexts(TScoreNoteKey{-1, 0, 0});
QX_CONSTINIT thread_local TRecentValues<uint64_t, TReducedFields, 12> gReducedPairs(0);
QX_CONSTINIT thread_local TRecentValues<uint64_t, TGridPair, 8> gGridPairs(0);
