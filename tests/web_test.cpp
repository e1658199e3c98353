// The viewer in the browser (make web's site) in Debian's chromium, headless,
// driven through the browser's own keyboard and mouse by tests/web/drive.mjs,
// against the desktop viewer run in process for the same actions: after each
// action the canvas equals the desktop's picture pixel for pixel and the
// page's title the window's; the saved pictures, listed in the page and
// fetched through their download links, equal the desktop's files byte for
// byte; the snapshot numbering goes on across visits and tabs; the
// pictures are kept, listed and deleted as the page says, whatever the
// browser's storage does; the keys, the screen and the console are as
// a visitor meets them. Any page error, console error or failed request
// fails the test. WebSite: make web's build of the site.
#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <initializer_list>
#include <string>
#include <vector>

#include "app_fixture.h"

#ifndef QUENDRIK_WEB_SITE
#error "QUENDRIK_WEB_SITE must name the built site"
#endif

namespace {

// One action as drive.mjs takes it, and the same made on the desktop.
struct Action {
  std::string browser;  // drive.mjs's word
  enum Kind { load, reload, key, move, drag, remove, asking } kind;
  SDLKey sym = SDLK_UNKNOWN;  // a key's, pressed once on the desktop
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string name = "";  // remove's picture, or every picture when empty
  bool shown = true;   // whether drive.mjs writes down the page after it
};

Action loadPage() { return {"load", Action::load}; }
Action reloadPage() { return {"reload", Action::reload}; }
// A reload that bypasses the cache and the page's service worker.
Action hardReloadPage() { return {"hardreload", Action::reload}; }
// A second page of the same browser (a tab) loading the site: on the
// desktop, the viewer started again in its folder. And a return to the
// Nth page, whose actions from then on the desktop's viewer, started again
// in its folder, takes for its own: not written down, as the page may show
// another picture.
Action openPage() { return {"open", Action::reload}; }
Action toPage(int n) {
  Action a{"to:" + std::to_string(n), Action::reload};
  a.shown = false;
  return a;
}
Action press(const char* name, SDLKey sym) {
  return {std::string("key:") + name, Action::key, sym};
}
// A key held down for `downs` key-downs, the browser's repeats after the
// first; the desktop's window, which has no key repeat, sees one press.
Action hold(const char* name, SDLKey sym, int downs) {
  return {std::string("hold:") + name + "," + std::to_string(downs), Action::key, sym};
}
Action pointAt(int x, int y) {
  return {"move:" + std::to_string(x) + "," + std::to_string(y), Action::move, SDLK_UNKNOWN, x, y};
}
// A key whose picture is watched from the page while it is drawn.
Action watch(const char* name, SDLKey sym) {
  return {std::string("watch:") + name, Action::key, sym};
}
// drive.mjs's drag through the points given, pressed at the first and
// released at the last.
std::string dragWord(std::initializer_list<int> coordinates) {
  std::string word = "drag:";
  for (int c : coordinates) word += (word.size() > 5 ? "," : "") + std::to_string(c);
  return word;
}
Action dragAcross(int x0, int y0, int x1, int y1) {
  return {dragWord({x0, y0, x1, y1}), Action::drag, SDLK_UNKNOWN, x0, y0, x1, y1};
}

// A drag that leaves the canvas at (xv, yv) and is released further on.
Action dragAcrossBy(int x0, int y0, int xv, int yv, int x1, int y1) {
  return {dragWord({x0, y0, xv, yv, x1, y1}), Action::drag, SDLK_UNKNOWN, x0, y0, x1, y1};
}

// A drag whose page is closed the moment its picture is listed: nothing
// is written down after it.
Action dragAndClose(int x0, int y0, int x1, int y1) {
  Action a{"dragclose:" + dragWord({x0, y0, x1, y1}).substr(5), Action::drag, SDLK_UNKNOWN,
           x0, y0, x1, y1};
  a.shown = false;
  return a;
}

// A visitor deleting a picture through the page (every picture when the
// name is empty): on the desktop, the file removed from the folder.
Action deletePicture(const std::string& name) {
  Action a{name.empty() ? "deleteall" : "delete:" + name, Action::remove};
  a.name = name;
  a.shown = false;
  return a;
}

// Asks the page without acting: list, about, save:NAME, end (Escape, which
// ends the viewer: nothing is shown after it).
Action ask(const std::string& what) { return {what, Action::asking}; }

// What the browser run left: its status and words, and its folder.
struct BrowserRun {
  int status;
  std::string output;
};

std::string shellWord(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// headers false: served as a static host that cannot send the headers
// threads need.
BrowserRun runBrowser(const std::vector<Action>& actions, const std::string& out, bool headers) {
  std::string site = QUENDRIK_WEB_SITE;
  std::string command = std::string(headers ? "" : "QUENDRIK_WEB_HEADERS=0 ") + "node " +
                        shellWord(QUENDRIK_WEB_DRIVER) + " " + shellWord(site) + " " +
                        shellWord(out);
  for (const Action& a : actions) command += " " + shellWord(a.browser);
  command += " 2>&1";
  BrowserRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class WebViewer : public AppTest {
 protected:
  WebViewer() : AppTest(false) {}

  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(fileExists(std::string(QUENDRIK_WEB_SITE) + "/index.html"))
        << "The site is not built in " << QUENDRIK_WEB_SITE << ": make web";
    ASSERT_TRUE(fileExists(std::string(QUENDRIK_WEB_MODULES) + "/playwright-core"))
        << "playwright-core is not installed: make web-test-deps";
    browserDir = dir->path() + "/browser";
  }

  // The actions in the browser, then on the desktop in this test's folder,
  // comparing what each shows.
  void runBoth(const std::vector<Action>& actions, bool headers = true) {
    BrowserRun run = runBrowser(actions, browserDir, headers);
    ASSERT_EQ(run.status, 0) << "the browser's run failed:\n" << run.output;
    int step = 0;
    for (const Action& a : actions) {
      if (a.kind == Action::asking) continue;
      SCOPED_TRACE(a.browser);
      actOnDesktop(a);
      if (!a.shown) continue;
      char name[16];
      snprintf(name, sizeof name, "/%02d", step++);
      std::string canvas = readFile(browserDir + name + ".rgba");
      ASSERT_EQ(canvas.size(), size_t(WINDOW_WIDTH) * WINDOW_HEIGHT * 4);
      ASSERT_EQ(gView->image->pitch, WINDOW_WIDTH * 4);
      EXPECT_EQ(firstDifference(reinterpret_cast<const uint32_t*>(canvas.data()),
                                static_cast<const uint32_t*>(gView->image->pixels),
                                WINDOW_WIDTH, WINDOW_HEIGHT),
                "");
      EXPECT_EQ(readFile(browserDir + name + ".title"), windowTitle());
    }
  }

  void actOnDesktop(const Action& a) {
    switch (a.kind) {
      case Action::load:
        stop();
        start();
        break;
      case Action::reload:
        stop();
        start();
        break;
      case Action::key:
        pushKey(a.sym);
        EXPECT_TRUE(handleEvents());
        break;
      case Action::move:
        placeMouse(a.x0, a.y0);
        break;
      case Action::drag:
        // The release where the browser's came, on the canvas or off it
        // (where no pointer can be placed on the desktop's dummy window).
        placeMouse(a.x0, a.y0);
        pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, static_cast<Uint16>(a.x0),
                   static_cast<Uint16>(a.y0));
        EXPECT_TRUE(handleEvents());
        if (gWindowStale) drawFrame();
        pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, static_cast<Uint16>(a.x1),
                   static_cast<Uint16>(a.y1));
        EXPECT_TRUE(handleEvents());
        break;
      case Action::remove:
        if (!a.name.empty()) {
          EXPECT_EQ(unlink(a.name.c_str()), 0) << a.name;
        } else {
          unlink(START_PICTURE);
          for (int n = 0; n < 100; ++n) unlink(snapshotName(n).c_str());
        }
        break;
      case Action::asking:
        break;
    }
    if (gWindowStale) drawFrame();
  }

  // The browser's saved file against the desktop's, byte for byte.
  void expectSameFile(const std::string& name) {
    SCOPED_TRACE(name);
    std::string got = readFile(browserDir + "/files/" + name);
    std::string want = readFile(name);
    ASSERT_FALSE(want.empty()) << "the desktop saved no " << name;
    ASSERT_EQ(got.size(), want.size()) << "from the page's download link";
    size_t at = 0;
    while (at < got.size() && got[at] == want[at]) ++at;
    EXPECT_EQ(at, got.size()) << "first differing byte at " << at;
  }

  // The canvas as the screen showed it (drive.mjs's screen) against the
  // desktop's picture: each picture pixel a block of `block` x `block`
  // device pixels of its own colour.
  void expectOnScreen(int block) {
    int width = WINDOW_WIDTH * block, height = WINDOW_HEIGHT * block;
    ASSERT_EQ(readFile(browserDir + "/screen.size"),
              std::to_string(width) + " " + std::to_string(height));
    std::string screen = readFile(browserDir + "/screen.rgba");
    ASSERT_EQ(screen.size(), size_t(width) * height * 4);
    const auto* got = reinterpret_cast<const uint32_t*>(screen.data());
    const auto* want = static_cast<const uint32_t*>(gView->image->pixels);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t g = got[size_t(y) * width + x];
        uint32_t w = want[size_t(y / block) * WINDOW_WIDTH + x / block];
        if (g != w) {
          char why[128];
          snprintf(why, sizeof why, "device pixel x %d, y %d: got 0x%08X, want 0x%08X", x, y, g, w);
          FAIL() << why;
        }
      }
    }
  }

  std::string browserDir;
};

TEST_F(WebViewer, StartsWithTheDesktopsPictureTitleAndSave) {
  runBoth({loadPage(), ask("list"), ask("about"), ask("save:Save.bmp")});
  EXPECT_EQ(differenceFromReference(Picture::smooth, START, START_UP_LIMIT), "");
  EXPECT_EQ(readFile(browserDir + "/list"), "Save.bmp\n");
  expectSameFile(START_PICTURE);
}

// The kernel's target is chosen when the site is built: WASM where
// Highway has it for doubles (from 1.1), EMU128 before; the page says which.
TEST_F(WebViewer, AboutLineNamesTheKernelsTarget) {
  runBoth({loadPage(), ask("about")});
  const char* target = (HWY_MAJOR > 1 || (HWY_MAJOR == 1 && HWY_MINOR >= 1)) ? "WASM" : "EMU128";
  std::string about = readFile(browserDir + "/about");
  EXPECT_NE(about.find(std::string("Highway ") + target + " on "), std::string::npos) << about;
}

TEST_F(WebViewer, KeysDrawWhatTheDesktopDraws) {
  runBoth({loadPage(), press("p", SDLK_p), press("1", SDLK_1), press("t", SDLK_t),
           press("c", SDLK_c), press("m", SDLK_m), pointAt(600, 150), press("z", SDLK_z),
           press("4", SDLK_4), press("b", SDLK_b), press("o", SDLK_o), press("x", SDLK_x)});
}

TEST_F(WebViewer, DragsZoomAndSaveTheDesktopsFiles) {
  runBoth({loadPage(), dragAcross(100, 100, 300, 200), dragAcross(500, 300, 420, 250),
           ask("list"), ask("save:Fractal number 0.bmp"), ask("save:Fractal number 1.bmp")});
  EXPECT_EQ(readFile(browserDir + "/list"),
            "Save.bmp\nFractal number 0.bmp\nFractal number 1.bmp\n");
  expectSameFile(snapshotName(0));
  expectSameFile(snapshotName(1));
}

// Released off the canvas, a drag counts where the button came up, as the
// desktop's window holds the pointer during a drag.
TEST_F(WebViewer, ADragReleasedOffTheCanvasCountsWhereItEnded) {
  runBoth({loadPage(), dragAcrossBy(300, 200, 810, 230, 880, 250),
           dragAcrossBy(500, 300, 560, 610, 620, 650),
           ask("list"), ask("save:Fractal number 0.bmp"), ask("save:Fractal number 1.bmp")});
  expectSameFile(snapshotName(0));
  expectSameFile(snapshotName(1));
}

// The page's folder is kept in the browser: a visit later goes on from
// the next number, as the desktop viewer started again in its folder does.
TEST_F(WebViewer, NumberingGoesOnAcrossVisits) {
  runBoth({loadPage(), dragAcross(200, 150, 400, 300), reloadPage(), dragAcross(50, 50, 250, 400),
           ask("list"), ask("save:Fractal number 0.bmp"), ask("save:Fractal number 1.bmp"),
           ask("save:Save.bmp")});
  EXPECT_EQ(readFile(browserDir + "/list"),
            "Save.bmp\nFractal number 0.bmp\nFractal number 1.bmp\n");
  expectSameFile(snapshotName(0));
  expectSameFile(snapshotName(1));
  expectSameFile(START_PICTURE);
}


// Two tabs of one browser save into the one kept folder: each picture is
// kept on its own under the next number of what is kept at that moment,
// never over another's, and both tabs list them all, as two viewers in
// one folder on the desktop.
TEST_F(WebViewer, TwoTabsKeepEachOthersPictures) {
  runBoth({loadPage(), openPage(), toPage(1), dragAcross(100, 100, 300, 200), toPage(2),
           dragAcross(500, 300, 420, 250), ask("list:second"), ask("save:Fractal number 0.bmp"),
           ask("save:Fractal number 1.bmp"), toPage(1), ask("list:first"), reloadPage(),
           ask("list:reloaded")});
  for (const char* list : {"second", "first", "reloaded"}) {
    EXPECT_EQ(readFile(browserDir + "/" + list),
              "Save.bmp\nFractal number 0.bmp\nFractal number 1.bmp\n")
        << list;
  }
  expectSameFile(snapshotName(0));
  expectSameFile(snapshotName(1));
}

// The page's work for a new picture is the same however many are kept:
// it copies the new picture's bytes once to keep it, and reads none of
// the kept ones back, after a drag or at the start of a visit.
TEST_F(WebViewer, APictureCostsTheSameHoweverManyAreKept) {
  runBoth({loadPage(), dragAcross(100, 100, 300, 200), dragAcross(200, 150, 400, 300),
           dragAcross(300, 200, 500, 400), ask("copies"), dragAcross(50, 50, 250, 400),
           ask("copies"), reloadPage(), ask("copies"), ask("list")});
  size_t picture = 14 + 108 + size_t(WINDOW_WIDTH) * WINDOW_HEIGHT * 4;  // a BMP's bytes
  std::string copies = readFile(browserDir + "/copies");
  // Save.bmp and three drags, one drag, the reload's Save.bmp.
  EXPECT_EQ(copies, std::to_string(4 * picture) + "\n" + std::to_string(picture) + "\n" +
                        std::to_string(picture) + "\n");
  EXPECT_EQ(readFile(browserDir + "/list"),
            "Save.bmp\nFractal number 0.bmp\nFractal number 1.bmp\nFractal number 2.bmp\n"
            "Fractal number 3.bmp\n");
}

// A picture is listed once it is kept: a page closed the moment the link
// appears has kept it for the next.
TEST_F(WebViewer, APictureListedIsKept) {
  runBoth({loadPage(), dragAndClose(100, 100, 300, 200), openPage(), ask("list"),
           ask("save:Fractal number 0.bmp")});
  EXPECT_EQ(readFile(browserDir + "/list"), "Save.bmp\nFractal number 0.bmp\n");
  expectSameFile(snapshotName(0));
}

// The visitor deletes pictures, one or all; the numbering goes on after
// the highest kept, as the desktop's does after the highest in its folder.
TEST_F(WebViewer, AVisitorDeletesPicturesOneOrAll) {
  runBoth({loadPage(), dragAcross(100, 100, 300, 200), dragAcross(200, 150, 400, 300),
           dragAcross(300, 200, 500, 400), deletePicture("Fractal number 2.bmp"),
           deletePicture("Fractal number 0.bmp"), ask("list:one"), reloadPage(),
           dragAcross(50, 50, 250, 400), ask("list:reloaded"), ask("save:Fractal number 2.bmp"),
           deletePicture(""), ask("list:none"), reloadPage(), dragAcross(120, 80, 360, 260),
           ask("list:again"), ask("save:Fractal number 0.bmp")});
  EXPECT_EQ(readFile(browserDir + "/one"), "Save.bmp\nFractal number 1.bmp\n");
  EXPECT_EQ(readFile(browserDir + "/reloaded"),
            "Save.bmp\nFractal number 1.bmp\nFractal number 2.bmp\n");
  EXPECT_EQ(readFile(browserDir + "/none"), "\n");
  EXPECT_EQ(readFile(browserDir + "/again"), "Save.bmp\nFractal number 0.bmp\n");
  expectSameFile(snapshotName(0));
}

// The pictures that the earlier page kept all in one folder (emscripten's
// IDBFS) are brought over at the next visit, and the numbering goes on
// after them.
TEST_F(WebViewer, PicturesKeptByTheEarlierPageAreBroughtOver) {
  runBoth({loadPage(), dragAcross(100, 100, 300, 200), dragAcross(200, 150, 400, 300),
           ask("oldfolder"), reloadPage(), dragAcross(50, 50, 250, 400), ask("list"),
           ask("save:Fractal number 0.bmp"), ask("save:Fractal number 2.bmp")});
  EXPECT_EQ(readFile(browserDir + "/list"),
            "Save.bmp\nFractal number 0.bmp\nFractal number 1.bmp\nFractal number 2.bmp\n");
  expectSameFile(snapshotName(0));
  expectSameFile(snapshotName(2));
}

// The viewer runs whatever the browser's storage does, and the page says
// plainly when its pictures cannot be kept: without IndexedDB, with it
// refused, or with the site's data cleared during the visit. The
// pictures are listed all the same, for download.
TEST_F(WebViewer, SaysWhenPicturesCannotBeKept) {
  struct Case {
    const char* before;  // drive.mjs's word before the page loads
    const char* during;  // and between the two drags
    const char* says;    // what the page's note on keeping says
  };
  const Case CASES[] = {
      {"block:none", "list", "cannot be kept in this browser"},
      {"block:refused", "list", "cannot be kept in this browser"},
      {"window:1000,1200,1", "clear", "can no longer be kept in this browser"},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.before + std::string(" ") + c.during);
    // Each case in a folder of its own, as each is a browser of its own.
    stop();
    dir.reset();
    dir = std::make_unique<ProgramDir>();
    browserDir = dir->path() + "/browser";
    runBoth({ask(c.before), loadPage(), dragAcross(100, 100, 300, 200), ask(c.during),
             dragAcross(500, 300, 420, 250), ask("keeping"), ask("list"),
             ask("save:Fractal number 0.bmp"), ask("save:Fractal number 1.bmp")});
    std::string keeping = readFile(browserDir + "/keeping");
    EXPECT_NE(keeping.find(c.says), std::string::npos) << keeping;
    EXPECT_EQ(readFile(browserDir + "/list"),
              "Save.bmp\nFractal number 0.bmp\nFractal number 1.bmp\n");
    expectSameFile(snapshotName(0));
    expectSameFile(snapshotName(1));
  }
}

// A host that cannot send the headers for threads: the page gets them from
// its own service worker (isolate.js), loads itself once more under it and
// is the same viewer.
TEST_F(WebViewer, StartsOnAHostWithoutTheHeadersForThreads) {
  runBoth({loadPage(), dragAcross(120, 80, 360, 260), ask("list"),
           ask("save:Fractal number 0.bmp")},
          false);
  EXPECT_EQ(readFile(browserDir + "/list"), "Save.bmp\nFractal number 0.bmp\n");
  expectSameFile(snapshotName(0));
}

// Every kind of load on such a host starts the viewer: a shift-reload,
// which passes the service worker by, as well as a reload, again and
// again.
TEST_F(WebViewer, StartsOnAHostWithoutTheHeadersAfterAnyReload) {
  runBoth({loadPage(), hardReloadPage(), press("p", SDLK_p), hardReloadPage(), reloadPage(),
           hardReloadPage(), hardReloadPage(), dragAcross(120, 80, 360, 260)},
          false);
}

// The picture is drawn off the page's thread: the page itself reads its
// title while the picture is in progress, and the picture is the desktop's.
// A drag into the boundary and the highest limit make a picture long
// enough to be seen in progress.
TEST_F(WebViewer, PageAnswersWhileAPictureIsDrawn) {
  runBoth({loadPage(), dragAcross(150, 250, 250, 300), watch("7", SDLK_7)});
  EXPECT_EQ(readFile(browserDir + "/titles"),
            std::string(TITLE_RENDERING) + "\n" + TITLE_RENDERED + "\n");
}

// A key held down acts once, as in the window, where SDL 1.2 leaves key
// repeat off: a held z zooms once, a held b goes back once.
TEST_F(WebViewer, AHeldKeyActsOnce) {
  runBoth({loadPage(), pointAt(600, 150), hold("z", SDLK_z, 8), dragAcross(100, 100, 300, 200),
           dragAcross(200, 150, 400, 300), hold("b", SDLK_b, 6), hold("3", SDLK_3, 5)});
}

// The page takes the viewer's own keys and no others, and only while the
// viewer runs: the browser's keys and shortcuts keep what they do.
TEST_F(WebViewer, TakesOnlyItsOwnKeysWhileItRuns) {
  struct Case {
    const char* key;
    const char* running;  // cancelled while the viewer runs
    const char* ended;    // cancelled once Escape has ended it
  };
  const Case CASES[] = {
      {"Space", "no", "no"},     {"ArrowDown", "no", "no"}, {"PageDown", "no", "no"},
      {"Tab", "no", "no"},       {"F5", "no", "no"},        {"Control+r", "no", "no"},
      {"Control+f", "no", "no"}, {"Control+p", "no", "no"}, {"Control+z", "no", "no"},
      {"x", "no", "no"},         {"o", "yes", "no"},        {"Escape", nullptr, "no"},
  };
  std::string running, ended, keysRunning, keysEnded;
  for (const Case& c : CASES) {
    if (c.running != nullptr) {
      keysRunning += (keysRunning.empty() ? "" : " ") + std::string(c.key);
      running += std::string(c.key) + " " + c.running + "\n";
    }
    keysEnded += (keysEnded.empty() ? "" : " ") + std::string(c.key);
    ended += std::string(c.key) + " " + c.ended + "\n";
  }
  // o is bound to nothing; m and p after the others show that the viewer
  // still has its keys wherever the browser's moved the focus.
  runBoth({loadPage(), ask("cancelled:" + keysRunning), press("m", SDLK_m), press("p", SDLK_p),
           ask("end"), ask("cancelled:" + keysEnded)});
  EXPECT_EQ(readFile(browserDir + "/cancelled"), running + "\n" + ended + "\n");
}

// The console is left for real errors: nothing the viewer says on its
// way (the palette loaded, the calls the browser's SDL ignores) is put
// there.
TEST_F(WebViewer, LeavesTheConsoleToRealErrors) {
  runBoth({loadPage(), press("p", SDLK_p), dragAcross(100, 100, 300, 200), ask("end"),
           ask("console")});
  EXPECT_EQ(readFile(browserDir + "/console"), "");
}

// The canvas is shown pixel for pixel, never smoothed, however many
// device pixels a CSS pixel has (a HiDPI screen, the browser's zoom), and
// shrinks to a narrow window, where the pointer still points at the
// picture's pixel under it: a drag and z there draw what the desktop's do.
TEST_F(WebViewer, ShowsThePicturePixelForPixelInAnyWindow) {
  struct Case {
    int width;   // the window's, in CSS pixels (the page has a margin of 16)
    int scale;   // device pixels to a CSS pixel
    int block;   // device pixels to a picture's pixel on the screen
  };
  const Case CASES[] = {
      {1000, 2, 2},  // room for the whole canvas: 800 CSS pixels wide
      {432, 2, 1},   // room for half of it: 400 CSS pixels wide
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::to_string(c.width) + " CSS pixels wide at " + std::to_string(c.scale));
    runBoth({ask("window:" + std::to_string(c.width) + ",900," + std::to_string(c.scale)),
             loadPage(), dragAcross(100, 100, 300, 200), pointAt(600, 150), press("z", SDLK_z),
             ask("screen")});
    expectOnScreen(c.block);
  }
}

TEST_F(WebViewer, EscapeEndsTheViewerAndThePageSaysSo) {
  runBoth({loadPage(), ask("end")});
  EXPECT_EQ(readFile(browserDir + "/status"),
            "The viewer has ended. Reload the page to start it again.");
}

// make web's build of the site (tools/build-web.sh), run into a folder of
// the test's own that holds a copy of the built site: a build with nothing
// changed leaves every served file as it was, and a build whose files
// differ from the site's (a served file cut short) puts in place, whole
// and by a rename, only the files whose bytes differ, so that a page
// loading meanwhile never reads a file cut short.
class WebSite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fileExists(std::string(QUENDRIK_WEB_SITE) + "/index.html"))
        << "The site is not built in " << QUENDRIK_WEB_SITE << ": make web";
    out = dir.path() + "/build-web";
    site = out + "/site";
    ASSERT_EQ(std::system(("mkdir -p " + shellWord(out) + " && cp -a " +
                           shellWord(QUENDRIK_WEB_SITE) + " " + shellWord(site))
                              .c_str()),
              0);
  }

  void build() {
    std::string command = "sh " + shellWord(std::string(QUENDRIK_SOURCE_DIR) + "/tools/build-web.sh") +
                          " " + shellWord(out) + " > " + shellWord(dir.path() + "/build.log") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir.path() + "/build.log");
  }

  struct Made {
    ino_t inode;
    timespec changed;
  };
  std::map<std::string, Made> files() {
    std::map<std::string, Made> made;
    for (const char* name : SITE) {
      struct stat st;
      EXPECT_EQ(stat((site + "/" + name).c_str(), &st), 0) << name;
      made[name] = {st.st_ino, st.st_mtim};
    }
    return made;
  }

  static constexpr const char* SITE[] = {"index.html", "index.js", "index.wasm", "index.worker.js",
                                         "isolate.js"};
  TempDir dir;
  std::string out, site;
};

TEST_F(WebSite, ABuildWithNothingChangedLeavesTheSiteAsItWas) {
  build();  // up to date with the sources, should the copy not be
  std::map<std::string, Made> before = files();
  build();
  std::map<std::string, Made> after = files();
  for (const char* name : SITE) {
    SCOPED_TRACE(name);
    EXPECT_EQ(after[name].inode, before[name].inode);
    EXPECT_EQ(after[name].changed.tv_sec, before[name].changed.tv_sec);
    EXPECT_EQ(after[name].changed.tv_nsec, before[name].changed.tv_nsec);
  }
}

TEST_F(WebSite, ASiteMadeAgainReplacesOnlyChangedFilesWholeByRename) {
  build();
  std::map<std::string, Made> before = files();
  std::string wasm = readFile(site + "/index.wasm");
  // A served file cut short, being read by a page meanwhile.
  {
    std::ofstream cut(site + "/index.wasm", std::ios::binary | std::ios::trunc);
    cut << "cut short";
  }
  std::ifstream reading(site + "/index.wasm", std::ios::binary);
  ASSERT_TRUE(reading.is_open());
  build();
  EXPECT_EQ(readFile(site + "/index.wasm"), wasm) << "the file is whole again";
  std::string read((std::istreambuf_iterator<char>(reading)), std::istreambuf_iterator<char>());
  EXPECT_EQ(read, "cut short") << "the file being read was written over, not replaced by a rename";
  std::map<std::string, Made> after = files();
  for (const char* name : SITE) {
    SCOPED_TRACE(name);
    if (std::string(name) == "index.wasm") {
      EXPECT_NE(after[name].inode, before[name].inode);
    } else {
      EXPECT_EQ(after[name].inode, before[name].inode);
      EXPECT_EQ(after[name].changed.tv_nsec, before[name].changed.tv_nsec);
    }
  }
}

}  // namespace
