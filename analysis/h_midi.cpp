#include "analysis/h_midi.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "analysis/articulation.h"
#include "analysis/chords.h"
#include "analysis/click_track.h"
#include "analysis/h_track.h"
#include "analysis/tempo_track.h"
#include "base/console.h"
#include "base/inifile.h"
#include "base/task_pool.h"
#include "core/voice_index.h"
#include "midi/track.h"
#include "patterns/pattern_match.h"
#include "quantize/q_track.h"

namespace {

// The decimal value of a setting as atoi reads it, kept in 16 bits; unlike
// atoi it has no undefined result for digits beyond the range of an int.
int16_t SettingNumber(const char* text) {
  if (!text) return 0;
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<int16_t>(value);
}

// Parses a fraction setting or answer; the parser writes into its text.
TFraction ParseFraction(std::string text) {
  TFraction result;
  result.Parse(text.data());
  return result;
}

bool SettingIs(const char* value, const char* wanted) {
  return value && std::strcmp(value, wanted) == 0;
}

// The note value of one click, as the click paths read it.
TFraction ReadTactusLevel() {
  const char* tactus = GetInifile()->GetValue("TACTUSLEVEL", "1/4");
  TFraction level = ParseFraction(tactus ? tactus : "");
  Message("Tactuslevel: %ld/%ld\n", static_cast<long>(level.numerator),
          static_cast<long>(level.denominator));
  // A click worth nothing (or less) would put every click on one position.
  if (!level.valid || level <= TFraction(0, 1)) {
    Message("Error! tarvolo.ini: illegal TACTUSLEVEL, using 1/4!\n");
    level = TFraction(1, 4);
  }
  return level;
}

// Every setting that the marking of ornaments and slurs may read has a value:
// reading it then asks nothing and adds nothing.
bool MarkingSettingsPresent() {
  TInifile* inifile = GetInifile();
  if (!inifile) return true;
  const char* const keys[] = {"SLUR",      "ORNAMENT1", "ORNAMENT2", "ORNAMENT3", "ORNAMENT4",
                              "ORNAMENT5", "ORNAMENT6", "ORNAMENT7", "ORNAMENT8"};
  for (const char* key : keys) {
    const TInientry* entry = inifile->Find(key);
    if (!entry || entry->value.empty()) return false;
  }
  return true;
}

}  // namespace

THMIDIFILE::THMIDIFILE(const char* name) : TQMIDIFILE(name) {}

THMIDIFILE::~THMIDIFILE() {
  delete clickTrack;
  clickTrack = nullptr;
  clickTrackNumber = -1;
}

TTRACK* THMIDIFILE::NewTrack(long fileOffset) { return new (std::nothrow) THTRACK(fileOffset); }

bool THMIDIFILE::ReadTracks(std::FILE* log) {
  if (TInifile* inifile = GetInifile()) {
    const char* mode = inifile->GetValue("DETECTTEMPO", "OFF");
    if (SettingIs(mode, "CLICKTRACK")) {
      Message("Tempodetection by clicktrack is on\n");
      clickTrackNumber = SettingNumber(inifile->GetValue("CLICKTRACK", "0"));
      if (clickTrackNumber == 0) Message("Error! tarvolo.ini: CLICKTRACK is missing!\n");
      clickChannel = SettingNumber(inifile->GetValue("CLICKCHANNEL", "0"));
      if (clickChannel > 16) Message("Error! tarvolo.ini: illegal CLICKCHANNEL!\n");
      tactusLevel = ReadTactusLevel();
    } else if (SettingIs(mode, "STATISTICS")) {
      useStatistics = true;
    } else if (SettingIs(mode, "BEATS")) {
      Message("Tempodetection by beats is on\n");
      useBeats = true;
      tactusLevel = ReadTactusLevel();
    }
  }

  // One chunk holds every channel in format 0: the clicks need their channel.
  if (format == 0 && clickChannel == 0 && clickTrackNumber > 0) {
    ErrorMessage("Error: No channelfilter at SMF-0!\n");
    if (log) std::fputs("Error: No channelfilter at SMF-0!\n", log);
    return false;
  }

  // Without an open file nothing was read; that is no success.
  if (!TQMIDIFILE::ReadTracks(log)) return false;
  if (clickTrackNumber < 1) return true;

  TTRACK* previous = nullptr;
  TTRACK* track = firstTrack;
  while (track && track->number != clickTrackNumber) {
    previous = track;
    track = track->nextTrack;
  }
  if (clickChannel != 0) {
    while (track && track->number == clickTrackNumber && track->channel != clickChannel) {
      previous = track;
      track = track->nextTrack;
    }
    if (track && track->number != clickTrackNumber) track = nullptr;
  }
  if (!track) {
    Message("Clicktrack %d not found or empty\n", clickTrackNumber);
    return false;
  }

  delete clickTrack;
  clickTrack = new (std::nothrow) TCLICKTRACK(track);
  CheckOrExit(clickTrack != nullptr);
  if (previous) {
    previous->nextTrack = track->nextTrack;
  } else {
    firstTrack = track->nextTrack;
  }
  delete track;
  trackCount = static_cast<int16_t>(trackCount - 1);

  ReadClickTrack(clickTrack, stream, ppq, tactusLevel, clickChannel, log);
  clickTrack->RTempo = initialTempo;
  clickTrack->RPPQ = ppq;
  return true;
}

void THMIDIFILE::MarkTrack(TTRACK* track) {
  if (THTRACK* htrack = dynamic_cast<THTRACK*>(track)) htrack->markOrnament(controlTrack, ppq);
}

void THMIDIFILE::MarkVoices(TTRACK* track) {
  TInifile* inifile = GetInifile();
  if (!inifile || !SettingIs(inifile->GetValue("SLUR", "ON"), "ON")) return;
  TQTRACK* qtrack = dynamic_cast<TQTRACK*>(track);
  if (!qtrack) return;
  // The voices' walks answer from an index of the track: the caller's, or one
  // made for them.
  std::unique_ptr<TVoiceIndex> own;
  const TVoiceIndex* active = TVoiceIndex::Active();
  if (!active || active->owner != track) {
    own = std::make_unique<TVoiceIndex>(track, track->firstObject, &track->modificationCount);
  }
  qtrack->tags = MergeTags(DoForAllVoices(track, MarkSlurs), qtrack->tags);
}

bool THMIDIFILE::MarksTracksOnly() {
  return MarkingSettingsPresent() &&
         !(analysed && (clickTrackNumber > 0 || useStatistics || useBeats));
}

void THMIDIFILE::DetectTempo(TPFILE* patterns) {
  std::vector<TTRACK*> tracks;
  for (TTRACK* track = firstTrack; track; track = track->nextTrack) tracks.push_back(track);
  const auto mark = [&](size_t i) {
    MarkTrack(tracks[i]);
    MarkVoices(tracks[i]);
  };
  // The tracks' ornaments and slurs are marked side by side when every
  // setting the marking reads is there; a missing one is asked for (and
  // saved) in the order of the tracks, one track after the other.
  if (MarkingSettingsPresent()) {
    RunTasksInOrder(tracks.size(), mark);
  } else {
    for (size_t i = 0; i < tracks.size(); ++i) mark(i);
  }
  if (!analysed) return;

  TFraction meter(0, 1);
  if (clickTrackNumber > 0 || useStatistics || useBeats) {
    std::string text = "0/0";
    if (TInifile* inifile = GetInifile()) {
      const char* value = inifile->GetValue("METER", "0/0");
      text = value ? value : "";
    }
    if (text == "0/0") {
      if (patterns && patterns->patternLength > TFraction(0, 1)) {
        meter = patterns->patternLength;
      } else {
        meter = ParseFraction(AskString("Please enter time-signature for tempodetection: ", "4/4"));
      }
    } else {
      meter = ParseFraction(text);
    }
  }

  if (clickTrackNumber > 0) {
    Message("Fit to clicktrack #%d\n", clickTrackNumber);
    FitToClick(meter, true);
  } else if (useStatistics) {
    Message("Tempodetection by statistics\n");
    CreateClickTrack(meter);
    FitToClick(meter, false);
  } else if (useBeats) {
    Message("Tempodetection by beats\n");
    CreateBeatClickTrack();
    FitToClick(meter, true);
  }
}

void THMIDIFILE::MarkChords(TTRACK* track) { MarkTrackChords(track); }

bool THMIDIFILE::WriteTracks(std::FILE* out) {
  if (clickTrack) CreateTempoTrack(clickTrack, controlTrack);
  return TQMIDIFILE::WriteTracks(out);
}

void THMIDIFILE::BeforeQuantize() {}
