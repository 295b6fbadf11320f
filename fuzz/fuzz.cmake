# libFuzzer targets (QUAVERIX_FUZZ, clang): the library is built with coverage
# and the sanitizers for them, the targets link libFuzzer's main.
add_library(qx_fuzz_support STATIC fuzz/fuzz_support.cpp fuzz/scratch_files.cpp
  fuzz/conversion_run.cpp)
target_include_directories(qx_fuzz_support PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(qx_fuzz_support PRIVATE ${QX_WARNINGS})

set(QX_FUZZERS midi_reader conversion text_parsers)
foreach(name ${QX_FUZZERS})
  add_executable(quaverix_fuzz_${name} fuzz/${name}_fuzzer.cpp)
  target_link_libraries(quaverix_fuzz_${name} PRIVATE qx_fuzz_support quaverix_core)
  target_compile_options(quaverix_fuzz_${name} PRIVATE ${QX_WARNINGS})
  target_link_options(quaverix_fuzz_${name} PRIVATE -fsanitize=fuzzer)
endforeach()

# Comparison tracing helps the fuzzer through byte and character checks (the
# MIDI reader, the text parsers); in the arithmetic and analysis it compares
# only computed values, guides nothing and costs a third of the time.
set(QX_FUZZ_NO_TRACE_CMP
  core/fraction.cpp core/time_convert.cpp core/musical_object.cpp core/meta_object.cpp
  quantize/q_track.cpp quantize/tag_list.cpp quantize/q_midi_file.cpp
  quantize/attack_points.cpp quantize/durations.cpp quantize/voices.cpp patterns/pattern_match.cpp
  notation/note_notation.cpp notation/tag_notation.cpp notation/track_writer.cpp
  notation/file_writer.cpp notation/musicxml_layout.cpp notation/musicxml_writer.cpp
  analysis/articulation.cpp analysis/key_detect.cpp
  analysis/ornaments.cpp analysis/chords.cpp analysis/voice_count.cpp analysis/h_note.cpp
  analysis/h_track.cpp analysis/h_midi.cpp analysis/click_track.cpp analysis/onset_stats.cpp
  analysis/tempo_track.cpp)
set_source_files_properties(${QX_FUZZ_NO_TRACE_CMP} PROPERTIES
  COMPILE_OPTIONS "-fno-sanitize-coverage=trace-cmp")
