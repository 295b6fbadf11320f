// The text parsers on any text: the configuration file (with the ornament
// templates and a save that must read back the same), the mask file and its
// fraction lists, the pattern file, and fractions with their arithmetic.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/ornaments.h"
#include "base/console.h"
#include "base/inifile.h"
#include "core/fraction.h"
#include "fuzz/fuzz_support.h"
#include "patterns/pattern_match.h"
#include "quantize/mask_file.h"

namespace {

// Every key the program reads, with its default.
const char* const kKeys[][2] = {
    {"MODE", nullptr},        {"PLAYDUDRATION", "1"},   {"FILENAME", nullptr},
    {"PATTERN", "ON"},        {"EQUAL_TIME", "60"},     {"LEGATO_TIME", "152"},
    {"STACCATO_TIME", "150"}, {"ORNAMENT_TIME", "120"}, {"DETECTKEY", "ON"},
    {"DETECTMETER", "MIDIFILE"}, {"DETECTTEMPO", "OFF"}, {"CLICKTRACK", "0"},
    {"CLICKCHANNEL", "0"},    {"TACTUSLEVEL", "1/4"},   {"SLUR", "ON"},
    {"METER", "0/0"},         {"STACC", "ON"},          {"KEY", "ON"},
};

using Entries = std::vector<std::pair<std::string, std::string>>;

// An empty comment has no line of its own in a saved file, so it is not compared.
Entries ListOf(const TInifile& ini) {
  Entries entries;
  for (const TInientry* e = ini.first; e; e = e->next) {
    if (e->key == "REMARK" && e->value.empty()) continue;
    entries.emplace_back(e->key, e->value);
  }
  return entries;
}

void Configuration(const uint8_t* data, size_t size) {
  if (!qxfuzz::WriteFile("fuzz.ini", data, size)) qxfuzz::Fail("cannot write the input");
  Entries saved;
  {
    TInifile ini("fuzz.ini");
    gInifile = &ini;
    for (const auto& key : kKeys) ini.GetValue(key[0], key[1]);
    int16_t features[6];
    for (int n = 1; n <= 8; ++n) ReadFeatures(n, features);
    saved = ListOf(ini);
    ini.Save();
    gInifile = nullptr;
  }
  TInifile again("fuzz.ini");
  if (ListOf(again) != saved) qxfuzz::Fail("a saved configuration reads back differently");
}

void MaskFile(const uint8_t* data, size_t size) {
  if (!qxfuzz::WriteFile("default.msk", data, size)) qxfuzz::Fail("cannot write the input");
  ReadMaskFile("default.msk");
  // A rejected list is replaced by the default list, so both tables have entries.
  if (gDurationCount <= 0 || static_cast<size_t>(gDurationCount) != gDurations.size() ||
      gAttackpointCount <= 0 || static_cast<size_t>(gAttackpointCount) != gAttackpoints.size()) {
    qxfuzz::Fail("a mask table does not match its count");
  }
  ReleaseMaskTables();
}

void PatternFile(const uint8_t* data, size_t size) {
  if (!qxfuzz::WriteFile("fuzz.pat", data, size)) qxfuzz::Fail("cannot write the input");
  TPFILE patterns("fuzz.pat");
  patterns.Load();
  int16_t number = 0;
  for (const TSPATTERN* p = patterns.firstPattern; p; p = p->nextPattern, ++number) {
    if (p->patternNumber != number) qxfuzz::Fail("patterns are numbered out of order");
    // Durations are 16-bit values, so a long number can make one negative: the
    // notes need not be in time order, but every one is counted.
    int16_t notes = 0;
    for (const TPNOTE* n = p->firstNote; n; n = n->NextNote()) ++notes;
    if (notes != p->noteCount) qxfuzz::Fail("a pattern's note count is wrong");
  }
  if (number != patterns.patternCount) qxfuzz::Fail("the pattern count is wrong");
  if (number > 0 && patterns.CountPatterns(patterns.patternLength) < 1) {
    qxfuzz::Fail("no pattern has the first pattern's length");
  }
}

// Every line as a fraction list, a pattern of a demanded length, and a
// fraction; each fraction with the one before it through the arithmetic.
void Lines(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TFraction previous(1, 4);
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    begin = end + 1;

    const int16_t count = CountFractions(line.c_str());
    if (count < -1) qxfuzz::Fail("a negative fraction count");
    TSPFILE patterns(nullptr);
    patterns.AddPattern(line.c_str(), 3, 4);

    TFraction f;
    f.Parse(line.data());
    const TFraction a = f;
    const TFraction b = previous;
    volatile double sink = 0;
    sink += (a + b).AsDouble() + (a - b).AsDouble() + (a * b).AsDouble() + (a / b).AsDouble();
    sink += (a % b).AsDouble() + (a * -1.5).AsDouble() + Abs(a).AsDouble();
    sink += static_cast<double>((a < b) + (a > b) + (a <= b) + (a >= b) + (a == b));
    sink += static_cast<double>(a.IntegerPart() % 7);
    TFraction c = a;
    sink += c.PlusNumerator(static_cast<int16_t>(b.numerator)).AsDouble();
    c.DivNumerator(b.numerator);
    c.SetDenominator(b.denominator);
    sink += c.AsDouble();
    (void)sink;
    previous = f;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qxfuzz::PrepareFlags(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qxfuzz::EnterScratchDir();
  gInteractive = false;  // missing keys are added with their defaults
  gInifile = nullptr;
  Configuration(data, size);
  MaskFile(data, size);
  PatternFile(data, size);
  Lines(data, size);
  return 0;
}
