#pragma once

class TQMIDIFILE;

// Writes the score as MusicXML 3.1 (score-partwise, UTF-8) to name, from the
// objects the TMN score was written from, as writing it has left them: the
// merged note track with its tags, the control track, and what the file
// object recorded of the tracks before the merge. One part per note track
// of the MIDI file (and one more for every 16 voices beyond the first 16),
// one MusicXML voice per voice of it. False after printing why when the file
// cannot be written; the objects are not changed.
bool WriteMusicXml(TQMIDIFILE* file, const char* name);
