// The real program on a virtual X display of the test's own.
#include "display_fixture.h"

#include <cstdlib>

// The assertion on the start returns from this function alone, so after a failed start the
// commands never run and the caller goes on. Callers check HasFatalFailure before they use any
// picture the commands were to fill in.
void runInProcess(const std::function<void()>& commands) {
  ProgramDir dir;
  ASSERT_EQ(startInProcess(), 0);
  commands();
  EXPECT_EQ(shutDown(), 1);
  // SDL reads this variable when its video starts, so a value left set would also choose the
  // driver for later tests in this process.
  unsetenv("SDL_VIDEODRIVER");
}

// A window dump in XWD format as a picture in the view image's format, or
// null with the reason in `why`.
Surface readXwd(const std::string& name, std::string& why) {
  std::string data = readFile(name);
  // Reads the i-th 32-bit word of the header, high byte first, with no bounds check of its own.
  // The highest index used is 19, which ends at byte 80, within the 100 bytes required below.
  auto field = [&](size_t i) -> uint32_t {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + i * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  Surface none(nullptr, SDL_FreeSurface);
  if (data.size() < 100) {
    why = "no window dump";
    return none;
  }
  uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
  uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
  uint32_t masks[3] = {field(14), field(15), field(16)};
  uint32_t colours = field(19);
  // The colour entries, 12 bytes each, lie between header and pixels: a header of 107 bytes with
  // 256 colours puts the first pixel at 107 + 3072 = 3179.
  size_t start = size_t(headerSize) + size_t(colours) * 12;
  if (field(1) != 7 || format != 2 || bitsPerPixel != 32 ||
      data.size() < start + size_t(bytesPerLine) * height) {
    why = "a window dump of a kind not read here";
    return none;
  }
  Surface picture = newImage(width, height);
  const auto* pixels = reinterpret_cast<const unsigned char*>(data.data()) + start;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = pixels + size_t(y) * bytesPerLine + size_t(x) * 4;
      // The bytes 10 20 30 00 (hex) become 0x00302010 when byteOrder is 0 and 0x10203000
      // otherwise.
      uint32_t v = byteOrder == 0
                       ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                       : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
      Uint8 rgb[3];
      for (int c = 0; c < 3; ++c) {
        uint32_t m = masks[c];
        // Counting the trailing zeros of 0 is undefined, so an empty mask takes shift 0 and its
        // channel comes out 0. A mask of 0x00FF00 gives shift 8, which turns 0x123456 into 0x34.
        int shift = m != 0 ? __builtin_ctz(m) : 0;
        rgb[c] = static_cast<Uint8>((v & m) >> shift);
      }
      putPixel(picture.get(), x, y, SDL_MapRGB(picture->format, rgb[0], rgb[1], rgb[2]));
    }
  }
  return picture;
}

Surface readPpm(const std::string& name, std::string& why) {
  std::string data = readFile(name);
  Surface none(nullptr, SDL_FreeSurface);
  unsigned width = 0, height = 0, maximum = 0;
  int header = 0;
  // %n stores the characters read so far and is not counted in the result, hence 3. For "P6 1280
  // 800 255" header is 15; one whitespace byte follows, so the pixels begin at 16.
  if (sscanf(data.c_str(), "P6 %u %u %u%n", &width, &height, &maximum, &header) != 3 ||
      maximum != 255 || width < 800 || height < 600 ||
      data.size() < size_t(header) + 1 + size_t(width) * height * 3) {
    why = data.empty() ? "no screenshot" : "a screenshot of a kind not read here";
    return none;
  }
  Surface picture = newImage();
  const auto* pixels = reinterpret_cast<const unsigned char*>(data.data()) + header + 1;
  for (uint32_t y = 0; y < 600; ++y) {
    for (uint32_t x = 0; x < 800; ++x) {
      // Rows are stepped by the screenshot's full width, not 800: at 1280 pixels wide, row 1
      // starts at byte 3840.
      const unsigned char* p = pixels + (size_t(y) * width + x) * 3;
      putPixel(picture.get(), x, y, SDL_MapRGB(picture->format, p[0], p[1], p[2]));
    }
  }
  return picture;
}

void OnDisplay::SetUp() {
  root = std::make_unique<TempDir>();
  runDir = root->path() + "/run";
  copyPalette(runDir);
  xvfb = std::make_unique<Xvfb>(root->path());
  // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
  ASSERT_NE(xvfb->display, "") << xvfb->why;
  display = xvfb->display;
  // xdotool and xwd are called without a display argument, so they take it from the environment.
  setenv("DISPLAY", display.c_str(), 1);
}

void OnDisplay::TearDown() {
  // Undoes SetUp backwards: the program is dealt with while its display still exists, and the
  // folder that holds their files goes last.
  program.wait(0);
  xvfb.reset();
  unsetenv("DISPLAY");
  root.reset();
}

void OnDisplay::launchProgram(Output output, const std::vector<std::string>& extraEnv,
                              const std::vector<Limit>& limits, uid_t user) {
  std::vector<std::string> env = {inheritedPath(), "DISPLAY=" + display};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  Launch launch = programLaunch(env, runDir, root->path());
  launch.output = output;
  launch.limits = limits;
  launch.user = user;
  program.pid = spawn(launch);
}

std::string OnDisplay::findWindow(int timeoutMs) {
  // Every title the program sets begins with its plain one.
  std::string pattern = "^";
  for (const char* c = TITLE; *c != '\0'; ++c) {
    // The search takes a regular expression, so a bare dot would match any character. The single
    // quotes around the pattern keep the backslash from the shell.
    if (*c == '.') pattern += '\\';
    pattern += *c;
  }
  std::string found;
  waitUntil(
      [&] {
        found = shell("xdotool search --name '" + pattern + "'");
        // Keeps the first id when several windows match, and drops the line end; without a newline
        // the whole text stays.
        found = found.substr(0, found.find('\n'));
        return !found.empty();
      },
      timeoutMs);
  return found;
}

void OnDisplay::startProgram(Output output, const std::vector<std::string>& extraEnv) {
  launchProgram(output, extraEnv);
  takeWindow();
}

void OnDisplay::takeWindow() {
  window = findWindow(20000);
  ASSERT_FALSE(window.empty()) << "no window; the program said: " << said() << saidOnErrors();
  // Keys sent by xdotool without a window go to whichever window has the focus.
  xdo("windowfocus " + window);
  xdo("mousemove --window " + window + " 400 300");
}

int OnDisplay::programStatus(int timeoutMs) { return program.wait(timeoutMs); }

std::string OnDisplay::waitForWindow(SDL_Surface* want, int timeoutMs) {
  std::string dump = root->path() + "/window.xwd";
  std::string difference;
  waitUntil(
      [&] {
        shell("xwd -silent -id " + window + " -out '" + dump + "'");
        Surface shown = readXwd(dump, difference);
        // With an unreadable dump, difference keeps the reason from readXwd, so the wait goes on
        // instead of taking it for a match.
        if (shown != nullptr) difference = firstDifference(shown.get(), want);
        return difference.empty();
      },
      timeoutMs);
  return difference;
}

void OnDisplay::drag(int pressX, int pressY, int releaseX, int releaseY) {
  // The button commands carry no position and act where the pointer is, so each needs its move
  // first.
  xdo("mousemove --window " + window + " " + std::to_string(pressX) + " " + std::to_string(pressY));
  pauseMs(300);
  xdo("mousedown 1");
  pauseMs(300);
  xdo("mousemove --window " + window + " " + std::to_string(releaseX) + " " +
      std::to_string(releaseY));
  pauseMs(300);
  xdo("mouseup 1");
}
