// The progress line on a terminal: percent, time spent and time left,
// redrawn in place, never wider than the terminal is now (so that it never
// wraps into a column of copies), and cleared before any other message, the
// signal handler's included, so that no message is glued to its end.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "poster/progress.h"

#include "poster/poster.h"

namespace {

// The columns of the progress line on screen, 0 when none is: a message
// clears it first. Read by the signal handler, hence sig_atomic_t.
volatile sig_atomic_t gShownColumns = 0;
// Set once before any line shows: the terminal takes no escape sequences
// (TERM=dumb or unset), so lines are blanked with spaces instead.
volatile sig_atomic_t gPlainTerminal = 0;

constexpr auto MINIMUM_INTERVAL = std::chrono::milliseconds(250);

// Where the program's own messages go (messageDescriptor).
volatile sig_atomic_t gMessages = 2;

// Writes all of `text`, as a signal handler may: write() alone.
void writeAll(const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(gMessages, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= size_t(n);
  }
}

void writeSpaces(long count) {
  static const char SPACES[] = "                                ";
  for (; count > 0; count -= long(sizeof SPACES - 1)) {
    writeAll(SPACES, count < long(sizeof SPACES - 1) ? size_t(count) : sizeof SPACES - 1);
  }
}

// The terminal's width now, so that the line follows a resize; 80 when it
// does not say.
int terminalColumns() {
  winsize size{};
  if (ioctl(gMessages, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// One character of the file name as the line shows it, and the columns it
// may take.
struct ShownCharacter {
  std::string text;
  int columns;
};

// The bytes of a UTF-8 character that starts with `lead`, 0 when no
// character starts so.
int utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The file name in characters: control characters (C1 ones too, which
// some terminals obey) and bytes that are not UTF-8 shown as '?', and every
// character beyond ASCII counted two columns wide, as East Asian ones are,
// so that the line is never wider than counted.
std::vector<ShownCharacter> shownName(const char* name) {
  std::vector<ShownCharacter> shown;
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  while (*p != '\0') {
    int length = utf8Length(*p);
    for (int k = 1; k < length; ++k) {
      if ((p[k] & 0xC0) != 0x80) length = 0;
    }
    bool control = *p < 0x20 || *p == 0x7F || (*p == 0xC2 && length == 2 && p[1] < 0xA0);
    if (length == 0 || control) {
      shown.push_back({"?", 1});
      p += length == 0 ? 1 : length;
    } else {
      shown.push_back({std::string(reinterpret_cast<const char*>(p), size_t(length)),
                       length == 1 ? 1 : 2});
      p += length;
    }
  }
  return shown;
}

// The name within `room` columns: whole, or its end after "..." (the end
// tells posters apart more often than the folders before it); empty when
// too little of it would show to be worth it.
std::string fittedName(const std::vector<ShownCharacter>& name, int room, int& columns) {
  int whole = 0;
  for (const ShownCharacter& c : name) whole += c.columns;
  std::string text;
  if (whole <= room) {
    for (const ShownCharacter& c : name) text += c.text;
    columns = whole;
    return text;
  }
  const int ELLIPSIS = 3, LEAST_SHOWN = 5;
  columns = 0;
  if (room < ELLIPSIS + LEAST_SHOWN) return text;
  size_t first = name.size();
  int kept = 0;
  while (first > 0 && kept + name[first - 1].columns <= room - ELLIPSIS) {
    kept += name[--first].columns;
  }
  text = "...";
  for (size_t i = first; i < name.size(); ++i) text += name[i].text;
  columns = ELLIPSIS + kept;
  return text;
}

// The line within `room` columns: the whole of it if it fits, else the file
// name shortened, then dropped, then the words, down to the bare percent.
std::string fittedLine(int room, const char* file, unsigned percent, const char* spent,
                       const char* left, int& columns) {
  char numbers[160];
  snprintf(numbers, sizeof numbers, "%3u%%  %s elapsed, %s left", percent, spent, left);
  int numbersColumns = int(strlen(numbers));
  // "quendrik-render: NAME " and the numbers.
  int prefix = int(strlen(PROGRAM)) + 2;
  int nameColumns = 0;
  std::string name = fittedName(shownName(file), room - prefix - 1 - numbersColumns, nameColumns);
  if (!name.empty()) {
    columns = prefix + nameColumns + 1 + numbersColumns;
    return std::string(PROGRAM) + ": " + name + " " + numbers;
  }
  char shorter[5][160];
  snprintf(shorter[0], sizeof shorter[0], "%s: %s", PROGRAM, numbers);
  snprintf(shorter[1], sizeof shorter[1], "%s", numbers);
  snprintf(shorter[2], sizeof shorter[2], "%3u%% %s, %s left", percent, spent, left);
  snprintf(shorter[3], sizeof shorter[3], "%3u%% %s left", percent, left);
  snprintf(shorter[4], sizeof shorter[4], "%3u%%", percent);
  for (const char* text : shorter) {
    columns = int(strlen(text));
    if (columns <= room) return text;
  }
  columns = room > 0 ? room : 0;
  return std::string(shorter[4], size_t(columns));
}

void printDuration(char* text, size_t size, double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  if (s >= 3600) snprintf(text, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else snprintf(text, size, "%ld:%02ld", s / 60, s % 60);
}

}  // namespace

Progress startProgress(const char* file, bool quiet) {
  const char* term = getenv("TERM");
  gPlainTerminal = term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0;
  auto now = std::chrono::steady_clock::now();
  return Progress{!quiet && isatty(gMessages) == 1, file, now, now - MINIMUM_INTERVAL};
}

void showProgress(Progress& p, uint64_t done, uint64_t total, bool last) {
  if (!p.shown) return;
  auto now = std::chrono::steady_clock::now();
  if (!last && now - p.last < MINIMUM_INTERVAL) return;
  p.last = now;
  double elapsed = std::chrono::duration<double>(now - p.start).count();
  char spent[32], left[32] = "?";
  printDuration(spent, sizeof spent, elapsed);
  if (done > 0) printDuration(left, sizeof left, elapsed * double(total - done) / double(done));
  // One column short of the width: a line that reaches the last column
  // wraps on some terminals.
  int room = terminalColumns() - 1;
  int columns = 0;
  std::string line = "\r";
  line += fittedLine(room, p.file, static_cast<unsigned>(done * 100 / total), spent, left, columns);
  // What is left of a longer line before is blanked: by the terminal, or
  // by spaces (no wider than the terminal now) where it takes no escapes.
  long blank = 0;
  if (!gPlainTerminal) line += "\033[K";
  else blank = (gShownColumns < room ? gShownColumns : room) - columns;
  // Marked before it is written, so that a signal meanwhile clears it.
  gShownColumns = columns > 0 ? columns : 1;
  writeAll(line.data(), line.size());
  writeSpaces(blank);
  if (last) {
    writeAll("\n", 1);
    gShownColumns = 0;
  }
}

void clearProgress() {
  long columns = gShownColumns;
  if (columns == 0) return;
  if (gPlainTerminal) {
    // As wide as the line was drawn, within the terminal's width then.
    writeAll("\r", 1);
    writeSpaces(columns);
    writeAll("\r", 1);
  } else {
    writeAll("\r\033[K", 4);
  }
  gShownColumns = 0;
}

int messageDescriptor() { return gMessages; }

void setMessageDescriptor(int fd) { gMessages = fd; }

void writeMessage(const char* text) { writeAll(text, strlen(text)); }
