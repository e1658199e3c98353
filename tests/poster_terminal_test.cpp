// quendrik-render's progress line on a terminal of the test's own (a
// pseudo-terminal): never wider than the terminal, narrower when the
// terminal is made narrower mid-render, ended with a line break, and
// cleared before the line of a signal or an error, so that those start a
// line of their own.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "poster_support.h"

namespace {

// The columns a terminal gives the text: one for each ASCII character, two
// for any other (no more than the widest characters take).
int columnsOf(const std::string& text) {
  int columns = 0;
  for (unsigned char c : text) {
    if (c < 0x80) columns += 1;
    else if (c >= 0xC0) columns += 2;
  }
  return columns;
}

// What a terminal makes of the output: each line as carriage returns and
// erasures (ESC [ K) leave it, spaces at its end dropped, and every stretch
// of text written from the start of a line, with the byte where it begins,
// to measure against the terminal's width. A terminal made `narrower` at
// byte `resized` cuts its line there, as xterm does.
struct Stretch {
  size_t at;
  std::string text;
};
struct Screen {
  std::vector<std::string> lines;  // the last one unfinished when the output ends without \n
  std::vector<Stretch> stretches;
};

Screen screenOf(const std::string& output, size_t resized = SIZE_MAX, size_t narrower = 0) {
  Screen screen;
  std::vector<std::string> cells;  // one character each
  size_t column = 0;
  Stretch stretch{0, ""};
  auto endStretch = [&](size_t next) {
    if (!stretch.text.empty()) screen.stretches.push_back(stretch);
    stretch = Stretch{next, ""};
  };
  auto line = [&] {
    std::string text;
    for (const std::string& c : cells) text += c;
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  bool cut = false;
  for (size_t i = 0; i < output.size();) {
    if (!cut && i >= resized) {
      cut = true;
      if (cells.size() > narrower) cells.resize(narrower);
      if (column >= narrower) column = narrower - 1;
    }
    char c = output[i];
    if (c == '\r' || c == '\n') {
      endStretch(i + 1);
      if (c == '\n') {
        screen.lines.push_back(line());
        cells.clear();
      }
      column = 0;
      ++i;
    } else if (output.compare(i, 3, "\033[K") == 0) {
      if (cells.size() > column) cells.resize(column);
      i += 3;
    } else {
      size_t length = 1;
      while (i + length < output.size() && (output[i + length] & 0xC0) == 0x80) ++length;
      std::string character = output.substr(i, length);
      if (cells.size() <= column) cells.resize(column + 1, " ");
      cells[column++] = character;
      stretch.text += character;
      i += length;
    }
  }
  endStretch(output.size());
  if (!cells.empty()) screen.lines.push_back(line());
  return screen;
}

// Every stretch that starts in bytes from..until - 1 fits in `columns` less
// one (a line that reaches the last column wraps on some terminals); empty
// when all do, else the first that does not.
std::string tooWide(const Screen& screen, int columns, size_t from = 0, size_t until = SIZE_MAX) {
  for (const Stretch& s : screen.stretches) {
    if (s.at >= from && s.at < until && columnsOf(s.text) > columns - 1) {
      return "\"" + s.text + "\" is wider than " + std::to_string(columns - 1) + " columns";
    }
  }
  return "";
}

size_t stretchesFrom(const Screen& screen, size_t from) {
  size_t count = 0;
  for (const Stretch& s : screen.stretches) count += s.at >= from ? 1 : 0;
  return count;
}

// quendrik-render with its standard error on `terminal`, in the current
// folder, with TERM as given.
Launch onTerminal(PseudoTerminal& terminal, const std::vector<std::string>& args,
                  const std::string& term) {
  Launch launch;
  launch.argv = {renderProgram()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = environmentWith({"TERM=" + term});
  launch.errFd = terminal.slave;
  return launch;
}

// Waits for the child's end, draining the terminal meanwhile so that the
// child never waits on a full one.
int drainUntilExit(PseudoTerminal& terminal, Child& child) {
  int status = -1;
  bool ended = waitUntil([&] {
    terminal.drain();
    int raw = 0;
    if (waitpid(child.pid, &raw, WNOHANG) != child.pid) return false;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    child.pid = -1;
    return true;
  }, 120000);
  terminal.drain();
  return ended ? status : -1;
}

const std::string LONG_NAME =
    "the-boundary-of-the-set-at-ten-thousand-iterations-in-grey-for-the-hall-poster.png";
const std::string WIDE_NAME = "港の夜景のポスター.png";  // 22 columns, 31 bytes

// A render to its end on terminals of many widths: every update fits, the
// file name shortened or dropped first, and the last line, at 100%, ends
// with a line break.
TEST(PostersOnATerminal, TheProgressLineFitsEveryWidthAndEndsWithALineBreak) {
  const struct Case {
    int columns;
    const char* term;
    std::string file;
    std::string lastLineStart;  // of the 100% line
  } cases[] = {
      {80, "xterm", "poster.png", "quendrik-render: poster.png 100%  "},
      {80, "xterm", LONG_NAME, "quendrik-render: ...-grey-for-the-hall-poster.png 100%  "},
      {70, "xterm", WIDE_NAME, "quendrik-render: " + WIDE_NAME + " 100%  "},
      {69, "xterm", WIDE_NAME, "quendrik-render: ...夜景のポスター.png 100%  "},
      {80, "xterm", "line\nbreak.png", "quendrik-render: line?break.png 100%  "},
      {40, "xterm", "poster.png", "100%  "},
      {20, "xterm", "poster.png", "100% "},
      {6, "xterm", "poster.png", "100%"},
      {60, "dumb", LONG_NAME, "quendrik-render: ..."},
      {20, "dumb", "poster.png", "100% "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, TERM=" + c.term + ", " + c.file);
    PosterDir dir;
    PseudoTerminal terminal(c.columns);
    ASSERT_EQ(terminal.why, "");
    Child child(spawn(onTerminal(terminal,
                                 {"--view", viewText(BOUNDARY), "--limit", "10000", "--size",
                                  "2000x1500", c.file},
                                 c.term)));
    ASSERT_EQ(drainUntilExit(terminal, child), 0) << terminal.output;
    EXPECT_EQ(listing(), std::vector<std::string>{c.file});
    Screen screen = screenOf(terminal.output);
    EXPECT_GE(screen.stretches.size(), 3u) << "several updates: " << terminal.output;
    EXPECT_EQ(tooWide(screen, c.columns), "");
    ASSERT_FALSE(screen.lines.empty());
    EXPECT_EQ(screen.lines.back().rfind(c.lastLineStart, 0), 0u) << screen.lines.back();
    EXPECT_EQ(terminal.output.back(), '\n') << "the last line ended";
    EXPECT_EQ(screen.lines.size(), 1u) << "one line, redrawn in place: " << terminal.output;
  }
}

// The line follows the terminal when it is made narrower mid-render; Ctrl-C
// then clears it, and the line saying so starts at the first column.
TEST(PostersOnATerminal, AResizeNarrowsTheLineAndAnInterruptClearsItFirst) {
  for (const char* term : {"xterm", "dumb"}) {
    SCOPED_TRACE(std::string("TERM=") + term);
    PosterDir dir;
    PseudoTerminal terminal(80);
    ASSERT_EQ(terminal.why, "");
    Child child(spawn(onTerminal(terminal,
                                 {"--view", viewText(BOUNDARY), "--limit", "10000", "--size",
                                  "20000x20000", LONG_NAME},
                                 term)));
    auto updates = [&](size_t from, size_t count) {
      return waitUntil([&] {
        terminal.drain();
        return stretchesFrom(screenOf(terminal.output), from) >= count;
      }, 30000);
    };
    ASSERT_TRUE(updates(0, 2)) << terminal.output;
    size_t resized = terminal.output.size();
    terminal.resize(40);
    kill(child.pid, SIGWINCH);
    // An update may have been drawn just before the resize and written just
    // after: the ones after it must fit.
    ASSERT_TRUE(updates(resized, 3)) << terminal.output;
    size_t narrow = screenOf(terminal.output).stretches.back().at;
    kill(child.pid, SIGINT);
    EXPECT_EQ(drainUntilExit(terminal, child), 128 + SIGINT);
    Screen screen = screenOf(terminal.output, resized, 40);
    // The interrupt's own line may be wider than the terminal: it wraps
    // and is never drawn again.
    ASSERT_FALSE(screen.stretches.empty());
    size_t message = screen.stretches.back().at;
    EXPECT_EQ(tooWide(screen, 80, 0, message), "");
    EXPECT_EQ(tooWide(screen, 40, narrow, message), "");
    ASSERT_FALSE(screen.lines.empty()) << terminal.output;
    EXPECT_EQ(screen.lines.back(), "quendrik-render: interrupted; no poster written");
    EXPECT_EQ(screen.lines.size(), 1u) << terminal.output;
    EXPECT_EQ(terminal.output.back(), '\n');
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

// A write that fails mid-render (past the file-size limit) says so on a
// line of its own, the progress line cleared first.
TEST(PostersOnATerminal, AnErrorMidRenderStartsALineOfItsOwn) {
  for (const char* term : {"xterm", "dumb"}) {
    SCOPED_TRACE(std::string("TERM=") + term);
    PosterDir dir;
    PseudoTerminal terminal(80);
    ASSERT_EQ(terminal.why, "");
    Launch launch = onTerminal(terminal,
                               {"--view", viewText(BOUNDARY), "--limit", "10000", "--size",
                                "3000x2250", "big.png"},
                               term);
    launch.limits = {{RLIMIT_FSIZE, 3000000}};
    Child child(spawn(launch));
    EXPECT_EQ(drainUntilExit(terminal, child), 1);
    Screen screen = screenOf(terminal.output);
    EXPECT_EQ(tooWide(screen, 80), "");
    EXPECT_GE(screen.stretches.size(), 2u) << "the line shown before the error: " << terminal.output;
    EXPECT_EQ(terminal.output.find("100%"), std::string::npos) << "the error came mid-render";
    ASSERT_FALSE(screen.lines.empty()) << terminal.output;
    EXPECT_EQ(screen.lines.back(), "quendrik-render: big.png: " + std::string(strerror(EFBIG)));
    EXPECT_EQ(screen.lines.size(), 1u) << terminal.output;
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

}  // namespace

// A movie's progress line names the frame being drawn, fits the terminal
// as a poster's does, and ends with a line break at the last frame: into
// a movie file, into PNG frames, and over frames kept from an earlier run.
TEST(MoviesOnATerminal, TheLineNamesTheFrameFitsTheWidthAndEndsWithALineBreak) {
  const std::vector<std::string> movie = {"--movie", "--view=-2,1,-1,1", "--view",
                                          viewText(BOUNDARY), "--limit", "3000", "--size",
                                          "640x480", "--seconds", "1", "--fps", "12"};
  const struct Case {
    int columns;
    const char* out;
    bool again;  // a second run, which keeps every frame
    std::string lastLineStart;
  } cases[] = {
      {80, "zoom.mkv", false, "quendrik-render: frame 12 of 12 100%  "},
      {80, "f%02d.png", false, "quendrik-render: frame 12 of 12 100%  "},
      {80, "f%02d.png", true, "quendrik-render: frame 12 of 12 kept 100%  "},
      {24, "zoom.mkv", false, "100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, " + c.out + (c.again ? ", again" : ""));
    PosterDir dir;
    std::vector<std::string> args = movie;
    args.push_back(c.out);
    if (c.again) {
      PseudoTerminal first(80);
      ASSERT_EQ(first.why, "");
      Child child(spawn(onTerminal(first, args, "xterm")));
      ASSERT_EQ(drainUntilExit(first, child), 0) << first.output;
    }
    PseudoTerminal terminal(c.columns);
    ASSERT_EQ(terminal.why, "");
    Child child(spawn(onTerminal(terminal, args, "xterm")));
    ASSERT_EQ(drainUntilExit(terminal, child), 0) << terminal.output;
    Screen screen = screenOf(terminal.output);
    EXPECT_EQ(tooWide(screen, c.columns), "");
    ASSERT_FALSE(screen.lines.empty()) << terminal.output;
    EXPECT_EQ(screen.lines.back().rfind(c.lastLineStart, 0), 0u) << screen.lines.back();
    EXPECT_EQ(screen.lines.size(), 1u) << "one line, redrawn in place: " << terminal.output;
    EXPECT_EQ(terminal.output.back(), '\n') << "the last line ended";
  }
}
