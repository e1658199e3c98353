// quendrik-bench: the fast renderers against the plain scalar loops, side by
// side in one run, on the views that matter; every fast picture is checked
// to be identical to the scalar one. Each rate is also given as a share of
// this machine's ceiling, measured in the same run on the same SIMD target
// and threads: the bare step loop of the kernel, with no tests and no
// pixels, as fast as the CPU runs it. The posters and movies are made by
// quendrik-render itself, each run a process of its own.
#include <SDL.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "ceiling.h"
#include "config.h"
#include "deep/deep.h"
#include "deep_support.h"
#include "reference.h"
#include "render/surface.h"

namespace {

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Steps {
  double plain;  // the plain loop's, over the whole picture
  double taken;  // the kernel's: a cycle's points only up to where it was seen
};

Steps stepsOf(const Case& c, const PixelGrid& g) {
  std::vector<uint32_t> counts(size_t(g.width) * g.height);
  std::vector<double> magnitudes(counts.size());
  double taken = static_cast<double>(escapeRows(c.iteration, g, 0, g.height, c.limit,
                                                c.detectCycles, counts.data(), magnitudes.data()));
  double plain = 0;
  for (uint32_t n : counts) plain += n == NEVER_ESCAPES ? c.limit : n;
  return Steps{plain, taken};
}

bool runCase(const Case& c, double* share) {
  SurfacePtr plain(makeImage(), SDL_FreeSurface), fast(makeImage(), SDL_FreeSurface);
  const ViewBounds& b = c.bounds;
  PixelGrid grid = gridFor(b.xMin, b.xMax, b.yMin, b.yMax, WINDOW_WIDTH, WINDOW_HEIGHT);
  Colouring colouring = c.iteration == Iteration::cubic ? Colouring::cubicTable
                        : c.smooth                      ? Colouring::smoothGrey
                                                        : Colouring::threeSine;
  auto renderFast = [&] {
    renderEscapePicture(c.iteration, colouring, grid, c.limit, c.detectCycles,
                        packingOf(fast->format), static_cast<uint8_t*>(fast->pixels),
                        fast->pitch);
  };
  Clock::time_point warm = Clock::now();
  renderFast();  // warm: threads started, tables built
  const double warmMs = millisecondsSince(warm);
  // The ceiling is measured between the renders, in runs about as long as
  // a render, so that both meet the machine in the same state and a
  // shared machine disturbs both alike; the best of each counts.
  const uint64_t trial = 20000;
  Clock::time_point trialStart = Clock::now();
  ceilingPerMs(c.iteration, trial);
  const double trialMs = millisecondsSince(trialStart);
  const uint64_t batches =
      std::max<uint64_t>(trial, static_cast<uint64_t>(trial * warmMs / trialMs));
  double fastMs = 1e300;
  double ceiling = 0;
  for (int run = 0; run < 11; ++run) {
    double bare = ceilingPerMs(c.iteration, batches);
    if (bare > ceiling) ceiling = bare;
    Clock::time_point start = Clock::now();
    renderFast();
    double ms = millisecondsSince(start);
    if (ms < fastMs) fastMs = ms;
  }

  Clock::time_point start = Clock::now();
  if (c.iteration == Iteration::quadratic) {
    referenceMandelbrot(plain.get(), b, c.limit, c.smooth);
  } else {
    referenceCubicVariant(plain.get(), b, c.limit);
  }
  double plainMs = millisecondsSince(start);

  std::string difference = firstDifference(fast.get(), plain.get());
  Steps steps = stepsOf(c, grid);
  double rate = steps.plain / fastMs;
  *share = rate / ceiling;
  printf("%-44s %10.1f %10.2f %9.1fx %9.2f %9.2f %8.0f%%  %s\n", c.name, plainMs, fastMs,
         plainMs / fastMs, rate / 1e6, ceiling / 1e6, 100 * rate / ceiling,
         difference.empty() ? "identical" : difference.c_str());
  if (c.detectCycles && steps.taken < steps.plain) {
    printf("%-44s %10s %10s %10s %9.2f %9s %8.0f%%  (%.1f%% of the plain loop's steps taken)\n",
           "  ...counting only the steps taken", "", "", "", steps.taken / fastMs / 1e6, "",
           100 * steps.taken / fastMs / ceiling, 100 * steps.taken / steps.plain);
  }
  fflush(stdout);
  return difference.empty();
}


// ---- Posters: quendrik-render, the real program, at poster sizes ----------------

struct PosterCase {
  const char* name;
  ViewBounds bounds;
  uint32_t limit;
  uint32_t width;
  uint32_t height;
  double windowShare;  // the same view's share at 800x600, this run
  uint32_t samples;     // anti-aliased: N x N samples a pixel
};

struct StepsJob {
  const PixelGrid* grid;
  uint32_t limit;
  uint32_t rowsPerTask;
  std::atomic<uint64_t> plain{0};
};

// The plain loop's steps over a poster, a few rows at a time on every core,
// in as little memory as the poster itself takes.
void posterStepsTask(uint32_t index, void* context) {
  StepsJob& job = *static_cast<StepsJob*>(context);
  uint32_t first = index * job.rowsPerTask;
  uint32_t rows = std::min(job.rowsPerTask, job.grid->height - first);
  std::vector<uint32_t> counts(size_t(rows) * job.grid->width);
  std::vector<double> magnitudes(counts.size());
  escapeRows(Iteration::quadratic, *job.grid, first, rows, job.limit, true, counts.data(),
             magnitudes.data());
  uint64_t plain = 0;
  for (uint32_t n : counts) plain += n == NEVER_ESCAPES ? job.limit : n;
  job.plain += plain;
}

// One run of quendrik-render: its wall time, and its peak resident memory
// in kB (its own, from wait4: each run is a process of its own).
bool runPoster(const char* program, const PosterCase& c, const std::string& file, double* ms,
               long* peakKb) {
  char view[160], size[32], limit[16], samples[16];
  snprintf(view, sizeof view, "--view=%.17g,%.17g,%.17g,%.17g", c.bounds.xMin, c.bounds.xMax,
           c.bounds.yMin, c.bounds.yMax);
  snprintf(size, sizeof size, "%ux%u", c.width, c.height);
  snprintf(limit, sizeof limit, "%u", c.limit);
  snprintf(samples, sizeof samples, "%u", c.samples);
  fflush(stdout);
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl(program, program, "--quiet", "--force", view, "--size", size, "--limit", limit,
          "--samples", samples, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return false;
  *ms = millisecondsSince(start);
  *peakKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runPosterCase(const char* program, const PosterCase& c, const std::string& file) {
  // The steps of every sample: the poster N times as wide and as tall.
  PixelGrid grid = gridFor(c.bounds.xMin, c.bounds.xMax, c.bounds.yMin, c.bounds.yMax,
                           c.samples * c.width, c.samples * c.height);
  StepsJob steps{&grid, c.limit, 16};
  parallelFor((grid.height + 15) / 16, posterStepsTask, &steps);
  // As for the window's pictures: the ceiling measured beside the runs,
  // the best of each counting. The large posters run once.
  int runs = uint64_t(grid.width) * grid.height > 50000000u ? 1 : 3;
  double best = 1e300, ceiling = 0;
  long peakKb = 0;
  for (int run = 0; run < runs; ++run) {
    ceiling = std::max(ceiling, ceilingPerMs(Iteration::quadratic, 200000));
    double ms = 0;
    long kb = 0;
    if (!runPoster(program, c, file, &ms, &kb)) {
      printf("%-44s FAILED: %s did not write the poster\n", c.name, program);
      return false;
    }
    best = std::min(best, ms);
    peakKb = std::max(peakKb, kb);
  }
  ceiling = std::max(ceiling, ceilingPerMs(Iteration::quadratic, 200000));
  double rate = static_cast<double>(steps.plain) / best;
  printf("%-44s %11s %10.0f %9.2f %9.2f %8.0f%% %8.0f%% %9.1f\n", c.name,
         (std::to_string(c.width) + "x" + std::to_string(c.height)).c_str(), best, rate / 1e6,
         ceiling / 1e6, 100 * rate / ceiling, 100 * c.windowShare, peakKb / 1024.0);
  fflush(stdout);
  unlink(file.c_str());
  return true;
}

// ---- Movies: a zoom by quendrik-render, beside the same frames as posters ----

// One run of a program with `args`: its wall time, and its peak resident
// memory in kB when asked; false when it fails.
bool runProgram(const char* program, const std::vector<std::string>& args, double* ms,
                long* peakKb = nullptr) {
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  fflush(stdout);
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execv(program, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return false;
  *ms = millisecondsSince(start);
  if (peakKb != nullptr) *peakKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct MovieFrame {
  ViewBounds bounds;
  uint32_t limit;
};

// The frames' views and limits as --list-frames prints them.
std::vector<MovieFrame> listedFrames(const char* program, const std::vector<std::string>& movie) {
  std::string command = std::string("'") + program + "' --list-frames";
  for (const std::string& a : movie) command += " '" + a + "'";
  std::vector<MovieFrame> frames;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return frames;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    unsigned k = 0;
    MovieFrame f{};
    if (sscanf(line, "%u %lf,%lf,%lf,%lf %u", &k, &f.bounds.xMin, &f.bounds.xMax, &f.bounds.yMin,
               &f.bounds.yMax, &f.limit) == 6) {
      frames.push_back(f);
    }
  }
  pclose(pipe);
  return frames;
}

// A zoom from the start view into the boundary view, 60 frames at 640x480:
// its frames a second into an .mkv and an .mp4, as a share of the
// ceiling, and the time of the same frames rendered as posters one by one
// (a process each, as --list-frames gives their views) against the
// movie's, all in this run.
bool runMovieCases(const char* program, const std::string& folder) {
  const uint32_t width = 640, height = 480;
  const std::vector<std::string> movie = {
      "--movie", "--view=-2,1,-1,1", "--view=-0.748,-0.742,0.099,0.1035", "--limit", "10000",
      "--seconds", "2", "--fps", "30", "--size", "640x480"};
  std::vector<MovieFrame> frames = listedFrames(program, movie);
  if (frames.size() != 60) {
    printf("movie: FAILED: %s --list-frames gave %zu frames, not 60\n", program, frames.size());
    return false;
  }
  uint64_t steps = 0;
  for (const MovieFrame& f : frames) {
    PixelGrid grid = gridFor(f.bounds.xMin, f.bounds.xMax, f.bounds.yMin, f.bounds.yMax, width,
                             height);
    StepsJob job{&grid, f.limit, 16};
    parallelFor((grid.height + 15) / 16, posterStepsTask, &job);
    steps += job.plain;
  }
  // The posters one by one, each a process of its own.
  auto postersMs = [&](double* ms) {
    *ms = 0;
    const std::string file = folder + "/frame.png";
    for (const MovieFrame& f : frames) {
      char view[160], limit[16];
      snprintf(view, sizeof view, "--view=%.17g,%.17g,%.17g,%.17g", f.bounds.xMin, f.bounds.xMax,
               f.bounds.yMin, f.bounds.yMax);
      snprintf(limit, sizeof limit, "%u", f.limit);
      double one = 0;
      if (!runProgram(program, {"--quiet", "--force", view, "--limit", limit, "--size", "640x480",
                                file},
                      &one)) {
        return false;
      }
      *ms += one;
    }
    unlink(file.c_str());
    return true;
  };
  double posters = 1e300;
  double ceiling = 0;
  struct Out {
    const char* name;
    const char* file;
    double best;
  } outs[] = {{"movie: zoom into the boundary view, .mkv", "/zoom.mkv", 1e300},
              {"movie: zoom into the boundary view, .mp4", "/zoom.mp4", 1e300}};
  // Best of three, the ceiling and the posters measured between the
  // movies so that all meet the machine in the same state.
  for (int run = 0; run < 3; ++run) {
    ceiling = std::max(ceiling, ceilingPerMs(Iteration::quadratic, 200000));
    for (Out& o : outs) {
      std::vector<std::string> args = movie;
      args.insert(args.begin(), {"--quiet", "--force"});
      args.push_back(folder + o.file);
      double ms = 0;
      if (!runProgram(program, args, &ms)) {
        printf("%-44s FAILED: %s did not write the movie\n", o.name, program);
        return false;
      }
      o.best = std::min(o.best, ms);
      unlink((folder + o.file).c_str());
    }
    double ms = 0;
    if (!postersMs(&ms)) {
      printf("movie: FAILED: %s did not write a frame's poster\n", program);
      return false;
    }
    posters = std::min(posters, ms);
  }
  ceiling = std::max(ceiling, ceilingPerMs(Iteration::quadratic, 200000));
  for (const Out& o : outs) {
    double rate = static_cast<double>(steps) / o.best;
    printf("%-44s %9s %10.0f %7.1f %9.2f %9.2f %8.0f%% %9.2fx\n", o.name, "640x480", o.best,
           1000.0 * frames.size() / o.best, rate / 1e6, ceiling / 1e6, 100 * rate / ceiling,
           posters / o.best);
  }
  double rate = static_cast<double>(steps) / posters;
  printf("%-44s %9s %10.0f %7.1f %9.2f %9.2f %8.0f%% %9.2fx\n",
         "  the same 60 frames as posters, one by one", "640x480", posters,
         1000.0 * frames.size() / posters, rate / 1e6, ceiling / 1e6, 100 * rate / ceiling, 1.0);
  fflush(stdout);
  return true;
}

// The memory a movie file takes to make: peak resident MB of
// quendrik-render writing 30 frames (a quick zoom at 100 iterations, so
// that the encoder's own memory is what is measured), beside the goal for
// its size.
bool runMovieMemoryCases(const char* program, const std::string& folder) {
  struct MemoryCase {
    const char* size;
    const char* file;
    double goalMb;
  } cases[] = {{"1280x960", "/memory.mp4", 150},  {"1280x960", "/memory.mkv", 150},
               {"1280x960", "/memory.webm", 150}, {"3840x2880", "/memory.mp4", 500},
               {"3840x2880", "/memory.mkv", 500}, {"3840x2880", "/memory.webm", 500}};
  for (const MemoryCase& c : cases) {
    std::string file = folder + c.file;
    double ms = 0;
    long kb = 0;
    if (!runProgram(program, {"--quiet", "--force", "--movie", "--view=-2,1,-1,1",
                              "--view=-0.75,-0.74,0.1,0.11", "--limit", "100", "--seconds", "3",
                              "--fps", "10", "--size", c.size, file},
                    &ms, &kb)) {
      printf("movie memory: FAILED: %s did not write %s\n", program, c.file + 1);
      return false;
    }
    unlink(file.c_str());
    printf("%-44s %11s %9.0f %9.0f %10.0f\n",
           (std::string("movie memory, ") + (c.file + strlen("/memory"))).c_str(), c.size,
           kb / 1024.0, c.goalMb, ms);
  }
  fflush(stdout);
  return true;
}

// ---- Deep zooms: the deep library at 640x480, beside MPFR and fractalnow ----

struct DeepBenchCase {
  const char* name;
  const char* x;  // where Newton's method starts, for a nucleus of `period`
  const char* y;
  uint32_t period;
  const char* sizes;  // the view's width in minibrot sizes
  uint32_t limit;
  bool fractalnow;  // also timed against fractalnow's MPFR mode
};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// fractalnow -l mp -i 1 (every pixel computed, no interpolation) on the
// same view and size: its CPU seconds (user + system), or -1.
double fractalnowSeconds(const Centre& c, const std::string& width, const std::string& height,
                         uint32_t limit, uint32_t precision, const std::string& folder) {
  const std::string config = folder + "/fractalnow.cfg", out = folder + "/fractalnow.ppm";
  FILE* f = fopen(config.c_str(), "w");
  if (f == nullptr) return -1;
  fprintf(f, "C075\nMANDELBROT\n%s %s %s %s\n2 %u\n1\n0x0\nITERATIONCOUNT\nDISCRETE\n"
          "IDENTITY\n0.01 0\n0 0x0 1 0xFFFFFF\n",
          c.x.c_str(), c.y.c_str(), width.c_str(), height.c_str(), limit);
  fclose(f);
  std::string bits = std::to_string(precision), threads = std::to_string(renderThreadCount());
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    execlp("fractalnow", "fractalnow", "-q", "-l", "mp", "-L", bits.c_str(), "-i", "1", "-j",
           threads.c_str(), "-c", config.c_str(), "-x", "640", "-y", "480", "-o", out.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
  unlink(config.c_str());
  unlink(out.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

DeepNumber deepNumber(const std::string& text) {
  DeepNumber n;
  std::string why;
  parseDeepNumber(text, &n, &why);
  return n;
}

bool runDeepCase(const DeepBenchCase& c, const std::string& folder) {
  const uint32_t width = 640, height = 480;
  Centre centre;
  uint32_t bits = 3 * static_cast<uint32_t>(-log10(atof(c.x)) * 3.33) + 200;
  if (!findNucleus(c.x, c.y, c.period, bits, &centre)) {
    printf("%-34s FAILED: Newton's method did not settle\n", c.name);
    return false;
  }
  char text[64];
  snprintf(text, sizeof text, "%se%d", c.sizes,
           static_cast<int>(floor(minibrotSizeLog10(centre, c.period, bits))));
  const std::string viewWidth = text;
  DeepView view;
  std::string why;
  deepViewAround(deepNumber(centre.x), deepNumber(centre.y), deepNumber(viewWidth), width,
                 height, &view, &why);
  std::vector<uint32_t> counts(size_t(width) * height);
  std::vector<double> magnitudes(counts.size());
  double cpu = cpuSeconds();
  Clock::time_point start = Clock::now();
  DeepPicture* p = planDeepPicture(view, width, height, Iteration::quadratic, c.limit,
                                   Colouring::smoothGrey, DeepOptions{}, &why);
  if (p == nullptr) {
    printf("%-34s FAILED: %s\n", c.name, why.c_str());
    return false;
  }
  const double planMs = millisecondsSince(start);
  drawDeepRows(p, 0, height, counts.data(), magnitudes.data());
  const double ms = millisecondsSince(start);
  cpu = cpuSeconds() - cpu;
  const double ceiling = ceilingPerMs(Iteration::quadratic, 200000);
  const DeepPlanInfo info = deepPlanInfo(p);
  const DeepCounters n = deepCounters(p);
  freeDeepPicture(p);
  double plain = 0;
  for (uint32_t k : counts) plain += k == NEVER_ESCAPES ? c.limit : k;
  // The plain MPFR loop on a sample of the pixels (one thread), per step,
  // and whether they agree with the picture.
  double mpfrCpu = cpuSeconds(), mpfrSteps = 0;
  uint32_t agree = 0, sampled = 0;
  for (size_t k = 0; k < counts.size(); k += 4801) {
    DeepPixel d = mpfrPixel(view, width, height, k % width, k / width, Iteration::quadratic,
                            c.limit, info.precision);
    mpfrSteps += d.count == NEVER_ESCAPES ? c.limit : d.count;
    ++sampled;
    agree += colourOf(Colouring::smoothGrey, d) ==
             colourOf(Colouring::smoothGrey, DeepPixel{counts[k], magnitudes[k]});
  }
  mpfrCpu = cpuSeconds() - mpfrCpu;
  const double ratio = (mpfrCpu / mpfrSteps) / (cpu / plain);
  const double rate = plain / ms;
  printf("%-34s %6u %5u %8.0f %8.1f %8.0f %7.2f %8.1f%% %7.1f%% %8.0fx %6.1f %5u/%-3u %4llu\n",
         c.name, c.limit, info.precision, ms, info.referenceMs, info.tablesMs, rate / 1e6,
         100 * rate / ceiling, 100.0 * n.skipped / (n.steps + n.skipped), ratio,
         (info.orbitBytes + info.tableBytes) / 1048576.0, agree, sampled,
         static_cast<unsigned long long>(n.mpfrPixels));
  (void)planMs;
  if (c.fractalnow) {
    snprintf(text, sizeof text, "%se%d", c.sizes,
             static_cast<int>(floor(minibrotSizeLog10(centre, c.period, bits))));
    // The height: width * 480 / 640, as a decimal (x 0.75).
    std::string heightText = std::to_string(atof(c.sizes) * 0.75) + viewWidth.substr(viewWidth.find('e'));
    double theirs = fractalnowSeconds(centre, viewWidth, heightText, c.limit, info.precision,
                                      folder);
    if (theirs < 0) {
      printf("  fractalnow -l mp -i 1: did not run (apt-get install fractalnow)\n");
    } else {
      printf("  fractalnow -l mp -L %u -i 1 -j %u, same view and size: %.1f s CPU, ours %.2f s "
             "CPU: %.0fx less\n",
             info.precision, renderThreadCount(), theirs, cpu, theirs / cpu);
    }
  }
  fflush(stdout);
  return agree == sampled;
}

bool runDeepCases(const std::string& folder) {
  const DeepBenchCase cases[] = {
      {"deep: minibrot 1e-92, 3000", "1e-47", "1", 125, "5", 3000, true},
      {"deep: minibrot 1e-319, 8000", "1e-160", "1", 426, "20", 8000, false},
      {"deep: minibrot 1e-32, 100000", "-0.743643887037158704752191506114774",
       "0.131825904205311970493132056385139", 8007, "4", 100000, false},
  };
  printf("\nDeep zooms (640x480, smooth grey, the plan included): G/s: the plain loop's steps;\n"
         "share: of the ceiling; skipped: steps skipped by the tables; vs MPFR: CPU per step\n"
         "of the plain MPFR loop (a sample of pixels) over ours; MB: orbit and tables; agree:\n"
         "sampled pixels the MPFR loop colours alike; MPFR: pixels drawn by it\n");
  printf("%-34s %6s %5s %8s %8s %8s %7s %9s %8s %9s %6s %9s %4s\n", "case", "limit", "bits",
         "ms", "orbit ms", "table ms", "G/s", "share", "skipped", "vs MPFR", "MB", "agree",
         "MPFR");
  bool ok = true;
  for (const DeepBenchCase& c : cases) ok = runDeepCase(c, folder) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const ViewBounds start = START;
  const ViewBounds boundary = BOUNDARY_VIEW;
  const Case* cases = VIEWER_CASES;
  const size_t caseCount = std::size(VIEWER_CASES);
  printf("SIMD target: %s, render threads: %u\n", simdTargetName(), renderThreadCount());
  // The deep zooms alone: quendrik-bench --deep.
  if (argc > 1 && strcmp(argv[1], "--deep") == 0) {
    char deepFolder[] = "/tmp/quendrik-bench-XXXXXX";
    bool ok = mkdtemp(deepFolder) != nullptr && runDeepCases(deepFolder);
    rmdir(deepFolder);
    stopRenderThreads();
    return ok ? 0 : 1;
  }
  printf("G/s: the plain loop's steps per second; ceiling: the bare step loop's on the\n"
         "same target and threads, measured between the renders; share: the one of the other\n");
  printf("%-44s %10s %10s %10s %9s %9s %9s\n", "case (800x600)", "scalar ms", "fast ms",
         "speed-up", "fast G/s", "ceiling", "share");
  bool allIdentical = true;
  double shares[std::size(VIEWER_CASES)];
  for (size_t i = 0; i < caseCount; ++i) allIdentical &= runCase(cases[i], &shares[i]);

  // The posters: 4K-class always; 16K-class (201 million pixels, minutes
  // on two cores) with --16k.
  bool large = argc > 1 && strcmp(argv[1], "--16k") == 0;
  const char* program = getenv("QUENDRIK_RENDER");
  if (program == nullptr) program = QUENDRIK_RENDER_PATH;
  char folder[] = "/tmp/quendrik-bench-XXXXXX";
  bool postersOk = mkdtemp(folder) != nullptr;
  std::string file = std::string(folder) + "/poster.png";
  const PosterCase posters[] = {
      {"poster: boundary-heavy view, 10000", boundary, 10000, 4096, 3072, shares[4], 1},
      {"poster: start view, 1000", start, 1000, 4096, 3072, shares[1], 1},
      // The same samples as the 4096x3072 posters, 4 x 4 to a pixel.
      {"poster: boundary-heavy, 10000, 4x4 samples", boundary, 10000, 1024, 768, shares[4], 4},
      {"poster: start view, 1000, 4x4 samples", start, 1000, 1024, 768, shares[1], 4},
      {"poster: boundary-heavy view, 10000", boundary, 10000, 16384, 12288, shares[4], 1},
      {"poster: start view, 1000", start, 1000, 16384, 12288, shares[1], 1},
  };
  printf("\nPosters by %s (smooth grey, into a PNG file; time from start to exit):\n"
         "G/s: the plain loop's steps over every sample; share: of the ceiling, beside the\n"
         "same view's at 800x600 above; peak: resident memory\n",
         program);
  printf("%-44s %11s %10s %9s %9s %9s %9s %9s\n", "case", "size", "ms", "G/s", "ceiling",
         "share", "800x600", "peak MB");
  for (const PosterCase& c : posters) {
    if (!postersOk) break;
    if (c.width > 8192 && !large) continue;
    postersOk = runPosterCase(program, c, file);
  }
  if (!large) printf("(16384x12288 posters: quendrik-bench --16k)\n");
  bool moviesOk = postersOk;
  if (moviesOk) {
    printf("\nMovies by %s (60 frames, start view into the boundary view at 10000,\n"
           "smooth grey; time from start to exit): fps: frames a second; G/s and share as\n"
           "for the posters; against posters: the frames as posters one by one (a run each),\n"
           "their time over the movie's\n",
           program);
    printf("%-44s %9s %10s %7s %9s %9s %9s %10s\n", "case", "size", "ms", "fps", "G/s",
           "ceiling", "share", "vs posters");
    moviesOk = runMovieCases(program, folder);
  }
  if (moviesOk) {
    printf("\nMovie files' memory (30 frames at 100 iterations): peak resident MB of\n"
           "quendrik-render, beside the goal for the size\n");
    printf("%-44s %11s %9s %9s %10s\n", "case", "size", "peak MB", "goal MB", "ms");
    moviesOk = runMovieMemoryCases(program, folder);
  }
  bool deepOk = runDeepCases(folder);
  rmdir(folder);
  stopRenderThreads();
  if (!allIdentical) {
    printf("FAILED: a fast picture differs from the scalar one\n");
    return 1;
  }
  if (!deepOk) printf("FAILED: a deep picture's pixel differs from the MPFR loop's\n");
  return postersOk && moviesOk && deepOk ? 0 : 1;
}
