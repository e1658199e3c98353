// The progress line of a poster or a join on a terminal.
#pragma once

#include <chrono>
#include <cstdint>

// The progress of one poster or join on standard error, shown only when
// that is a terminal and --quiet was not given.
struct Progress {
  bool shown;
  const char* file;  // the poster's name, shown while the terminal is wide enough
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last;  // of the last update shown
};
Progress startProgress(const char* file, bool quiet);
// Redraws the line, at most every quarter second but for the `last` one,
// which ends it with a line break.
void showProgress(Progress& p, uint64_t done, uint64_t total, bool last);
// Clears a progress line on screen, so that a message starts a line of its
// own. Only async-signal-safe calls: the signal handler clears it too.
void clearProgress();

// The descriptor the program's own messages and the progress line are
// written to: 2, standard error, until catchLibraryMessages (output.h)
// gives 2 to the libraries' own and the program's a copy of it.
int messageDescriptor();
void setMessageDescriptor(int fd);
// Writes the text there whole, as a signal handler may: write() alone.
void writeMessage(const char* text);
