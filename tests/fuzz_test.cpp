// Event fuzzing in process: long random sequences of what a user can do with
// the keyboard, the buttons and the wheel, the pointer, the focus and the
// window's close box, each drawn from a fixed seed so that a failure replays.
// After every pass of the display loop, the dispatch, the history, the
// iteration limit, the saved snapshots and the picture are checked against a
// model of what the queued events ask for.
//
// QUENDRIK_FUZZ_SEEDS, QUENDRIK_FUZZ_FIRST_SEED and QUENDRIK_FUZZ_EVENTS
// (events per seed) make the run longer; make fuzz sets them.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "reference.h"

namespace {

uint32_t envNumber(const char* name, uint32_t fallback) {
  const char* text = getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return static_cast<uint32_t>(strtoul(text, nullptr, 10));
}

// splitmix64: the same numbers on every machine for a seed.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  bool percent(uint32_t p) { return below(100) < p; }
};

// A coordinate anywhere on an axis of `size` pixels, its edges and past them
// more often than their share.
Uint16 coordinate(Random& r, Uint16 size) {
  static const Uint16 edges[] = {0, 1, 0, 0, 0xFFFF, 0x8000};
  if (r.percent(25)) {
    Uint16 e = edges[r.below(6)];
    if (e == 1) return static_cast<Uint16>(size - 1);
    if (e == 0 && r.percent(50)) return size;
    return e;
  }
  return static_cast<Uint16>(r.below(size));
}

bool isCommandKey(SDLKey key) {
  switch (key) {
    case SDLK_b: case SDLK_c: case SDLK_m: case SDLK_o:
    case SDLK_p: case SDLK_t: case SDLK_z:
      return true;
    default:
      return referenceKeyLimit(key) != 0;
  }
}

// The keys whose limits stay low; 4 to 7 draw deep views with up to 10000
// steps a point, which would make the run long without reaching new code.
const SDLKey COMMAND_KEYS[] = {SDLK_1, SDLK_2, SDLK_3, SDLK_b, SDLK_c,
                               SDLK_m, SDLK_o, SDLK_p, SDLK_t, SDLK_z};

// What the program must hold after the events so far.
struct Model {
  std::vector<ViewBounds> history{START};
  uint32_t limit = FIRST_LIMIT;
  int32_t nextSnapshot = 0;
};

// What one call of handleEvents must do with the queue it finds.
struct Expected {
  int consumed = 0;
  bool result = true;
  bool rendered = false;
  bool released = false;
  bool boundsKnown = true;
  ViewBounds bounds{};
};

// The dispatch rules: command keys run and the call goes on; a quit or
// Escape ends the program; motion, a button or an unbound key ends the call;
// anything else is passed over. Applies to the model what the commands do.
Expected simulateCall(const SDL_Event* queue, int count, Model& m, const ViewBounds& now) {
  Expected x;
  x.bounds = now;
  for (int i = 0; i < count; ++i) {
    const SDL_Event& e = queue[i];
    x.consumed = i + 1;
    switch (e.type) {
      case SDL_QUIT:
        x.result = false;
        return x;
      case SDL_KEYDOWN: {
        SDLKey key = e.key.keysym.sym;
        if (key == SDLK_ESCAPE) {
          x.result = false;
          return x;
        }
        if (!isCommandKey(key)) return x;
        if (key != SDLK_o) x.rendered = true;
        if (uint32_t limit = referenceKeyLimit(key)) m.limit = limit;
        if (key == SDLK_z) x.boundsKnown = false;
        if (key == SDLK_b && !m.history.empty()) {
          x.bounds = m.history.back();
          x.boundsKnown = true;
          m.history.pop_back();
        }
        break;
      }
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
        return x;
      case SDL_MOUSEBUTTONUP:
        x.released = true;
        x.rendered = true;
        x.boundsKnown = false;
        return x;
      default:
        break;
    }
  }
  x.consumed = count;
  return x;
}

uint32_t* pixelRow(SDL_Surface* s, int y) {
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * s->pitch);
}

// Every pixel a renderer writes is opaque, so transparent black left in the
// image by the checks shows where a picture was not drawn. Empty when every
// pixel of the rows is drawn (rendered) or none is (not rendered).
std::string pictureState(SDL_Surface* s, int firstRow, int rows, bool rendered) {
  for (int y = firstRow; y < firstRow + rows; ++y) {
    const uint32_t* row = pixelRow(s, y);
    for (int x = 0; x < s->w; ++x) {
      bool drawn = row[x] != 0;
      if (drawn != rendered) {
        return "pixel " + std::to_string(x) + ", " + std::to_string(y) +
               (rendered ? " was never drawn" : " was drawn with no command");
      }
    }
  }
  return "";
}

off_t fileSize(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? st.st_size : -1;
}

struct Run {
  Random random{0};
  Model model;
  uint32_t events = 0;
  uint32_t passes = 0;
  uint32_t renders = 0;
  off_t pictureSize = 0;
  std::vector<uint32_t> saved;  // the picture, kept over passes that draw nothing
};

// One event, a burst of motion, or one move of the pointer (which queues
// its own motion). Pictures are the slow part, so the events that draw one
// are the rarer ones.
void userAction(Run& run) {
  Random& r = run.random;
  SDL_Event e{};
  uint32_t roll = r.below(100);
  ++run.events;
  if (roll < 28) {
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    SDLKey key = static_cast<SDLKey>(r.below(SDLK_LAST));
    if (referenceKeyLimit(key) > referenceKeyLimit(SDLK_3)) key = COMMAND_KEYS[r.below(3)];
    e.key.keysym.sym = key;
    e.key.keysym.mod = static_cast<SDLMod>(r.below(0x10000));
    e.key.keysym.scancode = static_cast<Uint8>(r.below(256));
    e.key.keysym.unicode = static_cast<Uint16>(r.below(0x10000));
  } else if (roll < 44) {
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    e.key.keysym.sym = static_cast<SDLKey>(r.below(SDLK_LAST));
  } else if (roll < 45) {
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = COMMAND_KEYS[r.below(sizeof COMMAND_KEYS / sizeof COMMAND_KEYS[0])];
  } else if (roll < 48) {
    e.type = r.percent(50) ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    // Left, middle, right, the wheel both ways, the side buttons; and the
    // odd number no mouse sends.
    e.button.button = static_cast<Uint8>(r.percent(85) ? 1 + r.below(7) : r.below(256));
    e.button.state = e.type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = coordinate(r, 800);
    e.button.y = coordinate(r, 600);
  } else if (roll < 62) {
    SDL_WarpMouse(coordinate(r, 800), coordinate(r, 600));
    return;
  } else if (roll < 74) {
    // A moving mouse sends motion in bursts.
    uint32_t burst = 1 + r.below(16);
    for (uint32_t i = 0; i < burst; ++i) {
      e.type = SDL_MOUSEMOTION;
      e.motion.state = static_cast<Uint8>(r.below(256));
      e.motion.x = coordinate(r, 800);
      e.motion.y = coordinate(r, 600);
      e.motion.xrel = static_cast<Sint16>(r.below(0x10000));
      e.motion.yrel = static_cast<Sint16>(r.below(0x10000));
      pushEvent(e);
    }
    run.events += burst - 1;
    return;
  } else if (roll < 86) {
    e.type = SDL_ACTIVEEVENT;
    e.active.gain = static_cast<Uint8>(r.below(2));
    e.active.state = static_cast<Uint8>(1 + r.below(7));
  } else if (roll < 98) {
    static const Uint8 others[] = {SDL_VIDEOEXPOSE, SDL_VIDEORESIZE, SDL_USEREVENT,
                                   SDL_JOYBUTTONDOWN};
    e.type = others[r.below(4)];
    if (e.type == SDL_VIDEORESIZE) {
      e.resize.w = static_cast<int>(r.below(5000));
      e.resize.h = static_cast<int>(r.below(5000));
    }
  } else if (roll < 99) {
    e.type = SDL_QUIT;
  } else {
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_ESCAPE;
  }
  pushEvent(e);
}

// One pass of the display loop, checked against the model.
void loopPass(Run& run) {
  Model& m = run.model;
  // A frame costs more than most passes; every 64th pass draws one.
  if (run.passes % 64 == 0) drawFrame();
  SDL_PumpEvents();
  SDL_Event queue[256];
  int count = SDL_PeepEvents(queue, 256, SDL_PEEKEVENT, SDL_ALLEVENTS);
  ASSERT_GE(count, 0) << SDL_GetError();
  Expected x = simulateCall(queue, count, m, gView->bounds);

  // When a picture is due, the whole image is cleared to the sentinel so a
  // pixel left out shows; otherwise one row is, so any drawing shows.
  SDL_Surface* image = gView->image;
  int rows = x.rendered ? image->h : 1;
  int firstRow = x.rendered ? 0 : static_cast<int>(run.passes % image->h);
  for (int y = firstRow; y < firstRow + rows; ++y) {
    memcpy(run.saved.data() + size_t(y) * image->w, pixelRow(image, y), size_t(image->w) * 4);
    memset(pixelRow(image, y), 0, size_t(image->w) * 4);
  }
  bool result = handleEvents();
  ++run.passes;

  ASSERT_EQ(result, x.result) << "pass " << run.passes;
  int left = SDL_PeepEvents(queue, 256, SDL_PEEKEVENT, SDL_ALLEVENTS);
  ASSERT_EQ(left, count - x.consumed) << "pass " << run.passes << ": events taken";
  ASSERT_EQ(pictureState(image, firstRow, rows, x.rendered), "") << "pass " << run.passes;
  if (x.rendered) {
    ++run.renders;
  } else {
    memcpy(pixelRow(image, firstRow), run.saved.data() + size_t(firstRow) * image->w,
           size_t(image->w) * 4);
  }
  if (x.boundsKnown) {
    ASSERT_TRUE(sameBits(gView->bounds, x.bounds))
        << "pass " << run.passes << ": bounds " << describe(gView->bounds) << ", want "
        << describe(x.bounds);
  }
  if (x.released) m.history.push_back(gView->bounds);
  ASSERT_EQ(gView->history.size(), m.history.size()) << "pass " << run.passes;
  for (size_t i = 0; i < m.history.size(); ++i) {
    ASSERT_TRUE(sameBits(gView->history[i], m.history[i]))
        << "pass " << run.passes << ": history entry " << i << " is "
        << describe(gView->history[i]) << ", want " << describe(m.history[i]);
  }
  ASSERT_EQ(gMaxIterations, m.limit) << "pass " << run.passes;

  // Each release leaves exactly its own whole snapshot and nothing else:
  // no half-written temporary file, no other name.
  std::string expected;
  if (x.released) expected = snapshotName(m.nextSnapshot++);
  ASSERT_EQ(gSnapshotNumber, m.nextSnapshot) << "pass " << run.passes;
  for (const std::string& name : listing()) {
    if (name == "Color Maps/" || name == START_PICTURE) continue;
    ASSERT_EQ(name, expected) << "pass " << run.passes << ": unexpected file";
    ASSERT_EQ(fileSize(name), run.pictureSize) << "pass " << run.passes << ": " << name;
    remove(name.c_str());
    expected.clear();
  }
  ASSERT_EQ(expected, "") << "pass " << run.passes << ": snapshot not saved";
}

// Runs `events` random user events from `seed` on a freshly started
// program; returns how many it sent.
uint32_t fuzzOneSeed(uint64_t seed, uint32_t events) {
  SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: QUENDRIK_FUZZ_FIRST_SEED=" +
               std::to_string(seed) + " QUENDRIK_FUZZ_SEEDS=1)");
  ProgramDir dir;
  EXPECT_EQ(startInProcess(), 0);
  if (gView == nullptr) return 0;
  Run run;
  run.random.state = seed;
  run.pictureSize = fileSize(START_PICTURE);
  EXPECT_GT(run.pictureSize, WINDOW_WIDTH * WINDOW_HEIGHT * 3);
  run.saved.resize(size_t(gView->image->w) * gView->image->h);

  while (run.events < events && !::testing::Test::HasFatalFailure()) {
    userAction(run);
    if (::testing::Test::HasFatalFailure()) break;
    // The queue holds 128 events and a pass may take only one of them, so
    // a long queue is worked down the way the display loop would.
    if (run.random.percent(30)) loopPass(run);
    for (;;) {
      SDL_PumpEvents();
      SDL_Event queue[64];
      if (::testing::Test::HasFatalFailure() ||
          SDL_PeepEvents(queue, 64, SDL_PEEKEVENT, SDL_ALLEVENTS) < 32) {
        break;
      }
      loopPass(run);
    }
  }
  for (int i = 0; i < 64 && !::testing::Test::HasFatalFailure(); ++i) {
    SDL_PumpEvents();
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) <= 0) break;
    loopPass(run);
  }

  if (!::testing::Test::HasFatalFailure()) {
    // Still answering: a limit key draws the whole picture right, and a
    // close of the window still ends the loop.
    pushKey(SDLK_1);
    loopPass(run);
    EXPECT_EQ(differenceFromReference(Picture::smooth, gView->bounds, referenceKeyLimit(SDLK_1)),
              "");
    pushQuit();
    EXPECT_FALSE(handleEvents());
  }
  printf("seed %llu: %u events, %u passes, %u pictures, history %zu deep\n",
         static_cast<unsigned long long>(seed), run.events, run.passes, run.renders,
         run.model.history.size());
  EXPECT_EQ(shutDown(), 1);
  return run.events;
}

TEST(EventFuzz, RandomSequencesFromFixedSeeds) {
  uint32_t first = envNumber("QUENDRIK_FUZZ_FIRST_SEED", 1);
  uint32_t seeds = envNumber("QUENDRIK_FUZZ_SEEDS", 3);
  uint32_t events = envNumber("QUENDRIK_FUZZ_EVENTS", 4000);
  uint64_t total = 0;
  for (uint32_t s = first; s < first + seeds && !HasFailure(); ++s) {
    total += fuzzOneSeed(s, events);
  }
  printf("%llu events over %u seeds\n", static_cast<unsigned long long>(total), seeds);
}

}  // namespace
