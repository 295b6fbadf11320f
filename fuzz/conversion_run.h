#pragma once

#include <cstddef>
#include <cstdint>

// One whole conversion of a MIDI file as the program runs it in silent mode:
// reader, voices and chords, ornaments and slurs, tempo detection, mask and
// pattern quantization, the writer. Every setting is given, and the files are
// written afresh for every input, so no run leaves anything to the next.
//
// Two things ride on an input without disturbing the MIDI file in it:
// - The low two bits of the header length (bytes 4..7 of "MThd", which the
//   reader ignores) choose a set of settings: 0 and 2 (6 in every real file)
//   tempo detection by inter-onset statistics, 1 by the click track in track 1,
//   3 by the channel-10 clicks of track 2 with other settings changed as well.
// - Text after a line "--qx--" (bytes behind the last chunk, which the reader
//   ignores too) is added to the settings, ahead of the fixed ones so that its
//   keys win (MODE excepted: the run stays silent), and becomes both
//   default.msk and default.pat: the mask reader skips lines without "=", the
//   pattern reader those with it. Without it a fixed mask and fixed patterns
//   are used.

namespace qxfuzz {

// Links the trace files the conversion writes ("quaverix.log" and the tempo
// traces) in the working directory to /dev/null; false when that failed.
bool LinkTraceFilesToNull();
// Writes the input and its settings, mask and pattern files to the working
// directory, runs the program on them as "quaverix -csettings.ini in.mid" and
// checks what the run left: a score only whole, and after a success always;
// no temporary file. Null when all is sound, else what was wrong.
// kCannotWriteInput when the files could not be written (no run then).
// exitCode, when given, receives the program's exit code.
const char* ConvertAndCheck(const uint8_t* data, size_t size, int* exitCode = nullptr);
extern const char* const kCannotWriteInput;

}  // namespace qxfuzz
