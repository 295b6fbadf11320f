#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#if defined(__GNUC__)
#define QX_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define QX_PRINTF(fmt, first)
#endif

// False in silent mode: every question takes its default at once.
extern bool gInteractive;
// -1 not asked yet, 1 the piece has triplets, 0 it has none; kept for the run
// (the driver starts each run with -1).
extern int16_t gTripletAnswer;
// Traces of the tempo statistics; the driver sets it to stderr per file.
extern std::FILE* gTraceStream;

// printf to standard output.
void Message(const char* format, ...) QX_PRINTF(1, 2);
// length bytes of text to standard output, as Message prints them: for texts
// made without a format, which are printed many times a run.
void MessageBytes(const char* text, std::size_t length);
// printf into a string.
std::string Format(const char* format, ...) QX_PRINTF(1, 2);
// "Error: " and text (when not null) to standard error.
void ErrorMessage(const char* text);
// The numbered error text n (0..30), "Undefined Error\n" otherwise.
void PrintError(int n);
extern const char* const ErrorText[31];

// Prints prompt, reads one word (silent: takes and echoes the default).
std::string AskString(const char* prompt, const char* silentDefault);
// "yes" or "no"; repeats until y/Y/n/N (silent: the default, else "no").
const char* AskYesNo(const char* question, const char* silentDefault);
// "Does this piece contain triplets?": 1 yes, 0 no (kept in gTripletAnswer).
int16_t AskTriplets();
// Ends the program with exit code 1 when condition is false.
void CheckOrExit(bool condition);
[[noreturn]] void ExitProgram(int code);
// A failed allocation anywhere prints error text 2 and ends with exit code 1.
void InstallNewHandler();
