/*
 * Loads the two grids of fractions, durations and attack points, into global tables. Each list is
 * read from the ini object, checked by CountFractions and replaced by the built-in list when the
 * count is zero or negative; FillTable then sizes the table and parses the pieces. The lists fall
 * back independently, so one bad list leaves the other as configured. Readers take their loop
 * bounds from DurationEntries and AttackpointEntries.
 */
#include "quantize/mask_file.h"

#include <memory>
#include <new>
#include <string>

#include "base/console.h"
#include "base/inifile.h"

std::vector<TFraction> gDurations;
int16_t gDurationCount = 0;
std::vector<TFraction> gAttackpoints;
int16_t gAttackpointCount = 0;

namespace {

// Gives five entries, so bit 0 stands for 1/1 and bit 4 for 1/16.
const char kDefaultList[] = "1/1,1/2,1/4,1/8,1/16";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Fills table and count with the fractions of a list that CountFractions accepts.
void FillTable(const char* text, std::vector<TFraction>& table, int16_t& count) {
  count = 0;
  const int16_t n = CountFractions(text);
  table.assign(static_cast<size_t>(n > 0 ? n : 0), TFraction(0, 1));
  count = static_cast<int16_t>(table.size());

  std::string copy(text);  // Parse writes into the text it reads
  char* p = copy.data();
  int16_t i = 0;
  // The bound on i matters when a comment follows the list: in "1/1,1/2;a,b" the count is 2, so
  // the comma after the ";" starts no third entry.
  while (p && *p != '\0' && i < count) {
    char* piece = p;
    while (*p != '\0' && *p != ',') ++p;
    if (*p == ',') {
      *p = '\0';
      ++p;
    } else {
      p = nullptr;
    }
    table[static_cast<size_t>(i)].Parse(piece);
    ++i;
  }
}

const char* ListText(TInifile& ini, const char* key) {
  const char* text = ini.GetValue(key, kDefaultList);
  return text ? text : "";
}

}  // namespace

// A small state machine that counts a fraction when its denominator ends. "1/2, 1/4" counts one at
// the comma and one at the end of the text, giving 2; a trailing comma adds nothing. Blanks may
// precede a numerator or follow the "/", but "1 /2" gives -1.
int16_t CountFractions(const char* text) {
  enum { kBefore, kNumerator, kDenominator } state = kBefore;
  int16_t count = 0;
  if (!text) return 0;
  const char* c = text;
  while (*c != '\0') {
    if (state == kBefore) {
      if (IsBlank(*c)) {
        ++c;
      } else if (IsDigit(*c)) {
        state = kNumerator;
      } else if (*c == ';') {
        break;
      } else {
        return -1;
      }
    } else if (state == kNumerator) {
      if (IsDigit(*c)) {
        ++c;
      } else if (*c == '/') {
        ++c;
        state = kDenominator;
      } else {
        return -1;
      }
    } else {
      if (IsDigit(*c) || IsBlank(*c)) {
        ++c;
      } else if (*c == ',') {
        ++c;
        ++count;
        state = kBefore;
      } else if (*c == ';') {
        ++count;
        state = kBefore;  // the ";" is looked at again and ends the scan
      } else {
        return -1;
      }
    }
  }
  // The last fraction needs no "," behind it.
  if (state == kDenominator && *c == '\0') ++count;
  return count;
}

bool ReadMaskFile(const char* name) {
  // Both early returns leave the tables as they were.
  if (!name) return true;
  std::unique_ptr<TInifile> ini(new (std::nothrow) TInifile("default.msk"));
  if (!ini) return true;
  const char* text = ListText(*ini, "DURATIONS");
  gDurationCount = 0;
  if (CountFractions(text) <= 0) {
    Message("Syntax error in %s: DURATIONS=", name);
    Message("%s. Using default value!\n", text);
    text = kDefaultList;
  }
  FillTable(text, gDurations, gDurationCount);

  text = ListText(*ini, "ATTACKPOINTS");
  gAttackpointCount = 0;
  if (CountFractions(text) <= 0) {
    Message("Syntax error in %s: ATTACKPOINTS=", name);
    Message("%s. Using defaults\n", text);
    text = kDefaultList;
  }
  FillTable(text, gAttackpoints, gAttackpointCount);
  return true;  // destroying ini saves the defaults that were accepted
}

void ReleaseMaskTables() {
  gDurations.clear();
  // clear() alone keeps the capacity.
  gDurations.shrink_to_fit();
  gDurationCount = 0;
  gAttackpoints.clear();
  gAttackpoints.shrink_to_fit();
  gAttackpointCount = 0;
}

bool IsTripletValue(TFraction value) {
  return value.denominator != 1 && value.denominator % 2 != 0;
}

int DurationEntries() {
  // Count and table are separate globals, so the smaller one wins: count 5 with 3 entries gives 3,
  // a negative count 0.
  const int count = gDurationCount > 0 ? gDurationCount : 0;
  const int size = static_cast<int>(gDurations.size());
  return count < size ? count : size;
}

int AttackpointEntries() {
  const int count = gAttackpointCount > 0 ? gAttackpointCount : 0;
  const int size = static_cast<int>(gAttackpoints.size());
  return count < size ? count : size;
}
