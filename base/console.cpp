#include "base/console.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/task_pool.h"

bool gInteractive = true;
int16_t gTripletAnswer = -1;
std::FILE* gTraceStream = stderr;

const char* const ErrorText[31] = {
    "Can't open MIDI file!\n",
    "Can't read MIDI file!\n",
    "Not enough memory!\n",
    "Invalid filename!\n",
    "Error at conversion\n",
    "Illegal duration\n",
    "Filename is missing\n",
    "\n",
    "Syntax error in pattern file!\n",
    "Not enough memory for pattern!\n",
    "Can't open pattern file\n",
    "Range error in quantize!\n",
    "Can't open mask file!\n",
    "Syntax error in mask file!\n",
    "Can't write tmn-file!\n",
    "\nerror at parameter M !\n",
    "\nerror at parameter C !\n",
    "\np M is missing !\n",
    "\nclicktrack doesn't exist !\n",
    "\ncan't open file \n",
    "\nnot trackstart !\n",
    "\nvoice doesn't exist !\n",
    "\nnot doesn't exist !\n",
    "\nerror: overlapping notes !\n",
    "\nwrong sorting!\n",
    "\ndenominator == 0!\n",
    "\nwrong barlen!\n",
    "Error in clicktrack!\n",
    "\ncan't solve overlapping!\nplease prove settings!\n",
    "\naccenting was played wrong!\n",
    "Illegal range for d!\n",
};

namespace {

// Reads one blank-delimited word of at most maxLength characters, then drops
// the rest of the input line. False when the input ended before a word.
bool ReadAnswer(size_t maxLength, std::string& word) {
  word.clear();
  int c = std::getchar();
  while (c != EOF && std::isspace(c)) c = std::getchar();
  if (c == EOF) return false;
  while (c != EOF && !std::isspace(c) && word.size() < maxLength) {
    word.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  while (c != EOF && c != '\n') c = std::getchar();
  return true;
}

// The silent answer: the default, cut to maxLength, echoed as if typed.
std::string EchoDefault(const char* silentDefault, size_t maxLength) {
  std::string word(silentDefault ? silentDefault : "");
  if (word.size() > maxLength) word.resize(maxLength);
  std::printf("%s\n", word.c_str());
  return word;
}

void OutOfMemory() {
  // Inside a task the text waits for the output before it, and takes no
  // memory of its own.
  ExitInTaskTurn(1, "Error: Not enough memory!\n");
  PrintError(2);
  ExitProgram(1);
}

// Console text of a task is kept for its turn; elsewhere it goes straight out.
void ConsoleBytes(std::FILE* stream, const char* text, size_t length) {
  if (TTaskOutput* task = CurrentTaskOutput()) {
    task->Append(stream, text, length);
  } else {
    std::fwrite(text, 1, length, stream);
  }
}

void ConsoleText(std::FILE* stream, const char* text) {
  ConsoleBytes(stream, text, std::strlen(text));
}

// Hands the text of format and args to sink(text, length), from a buffer on
// the stack when it fits: most texts are short, and a task's are many.
template <typename Sink>
QX_PRINTF(1, 0) void WithFormatted(const char* format, va_list args, Sink sink) {
  char small[256];
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof small) {
    sink(small, static_cast<size_t>(length));
    return;
  }
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  sink(text.data(), static_cast<size_t>(length));
}

}  // namespace

void Message(const char* format, ...) {
  // A text without conversions prints as it stands: the reading's warnings
  // (a stray note-off, say) can come once an event, and need no formatting.
  if (!std::strchr(format, '%')) {
    ConsoleText(stdout, format);
    return;
  }
  va_list args;
  va_start(args, format);
  if (TTaskOutput* task = CurrentTaskOutput()) {
    WithFormatted(format, args,
                  [task](const char* text, size_t length) { task->Append(stdout, text, length); });
  } else {
    std::vprintf(format, args);
  }
  va_end(args);
}

void MessageBytes(const char* text, size_t length) { ConsoleBytes(stdout, text, length); }

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  WithFormatted(format, args, [&text](const char* formatted, size_t length) {
    text.assign(formatted, length);
  });
  va_end(args);
  return text;
}

void ErrorMessage(const char* text) {
  ConsoleText(stderr, "Error: ");
  if (text) ConsoleText(stderr, text);
}

void PrintError(int n) {
  if (n < 0 || n > 30) {
    ErrorMessage("Undefined Error\n");
  } else {
    ErrorMessage(ErrorText[n]);
  }
}

std::string AskString(const char* prompt, const char* silentDefault) {
  // The prompt is printed as it stands: a '%' in it must not act as a format.
  if (prompt) std::fputs(prompt, stdout);
  std::string word;
  if (gInteractive) {
    std::fflush(stdout);
    // At the end of the input the silent default is the only answer there is.
    if (ReadAnswer(255, word)) return word;
  }
  return EchoDefault(silentDefault, 255);
}

const char* AskYesNo(const char* question, const char* silentDefault) {
  for (;;) {
    if (question) std::fputs(question, stdout);
    std::fputs("[y/n]", stdout);
    std::string answer;
    bool typed = false;
    if (gInteractive) {
      std::fflush(stdout);
      typed = ReadAnswer(4, answer);
    }
    if (!typed) answer = EchoDefault(silentDefault, 4);
    if (answer == "y" || answer == "Y") return "yes";
    if (answer == "n" || answer == "N") return "no";
    if (!typed) return "no";
  }
}

int16_t AskTriplets() {
  const char* answer = AskYesNo("Does this piece contain triplets?", "n");
  int16_t result = -1;
  if (answer[0] == 'y') {
    result = 1;
  } else if (answer[0] == 'n') {
    result = 0;
  }
  gTripletAnswer = result;
  return result;
}

void CheckOrExit(bool condition) {
  if (!condition) ExitProgram(1);
}

void InstallNewHandler() { std::set_new_handler(OutOfMemory); }

// std::exit flushes and closes the C streams, but the destructors of the
// driver's locals do not run: defaults accepted so far are not saved to the
// configuration file, and the log is closed by the C library.
// Inside a task, the output of the tasks before it comes out first.
void ExitProgram(int code) {
  ExitInTaskTurn(code, nullptr);
  std::exit(code);
}
