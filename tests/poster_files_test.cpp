// quendrik-render and the files around it: inputs that are not files, or
// whose view no picture can have; names that are not files, too long, or
// standard output; what a killed run leaves and the next run clears; the
// exit statuses; the join's account of a missing band; memory however many
// samples a pixel takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "poster_support.h"

namespace {

namespace fs = std::filesystem;

// Every refusal: one line, from the program, naming `named`.
void expectOneLine(const Outcome& run, const std::string& named) {
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_EQ(run.err.rfind("quendrik-render: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
}

// A socket file at `name`, as a program listening there leaves it.
bool makeSocket(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
  bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return made;
}

// The things that are not files that a name can hold, made in the current
// folder: a FIFO, a folder, a socket and, for root, a device node (the
// same as /dev/null). Their names.
std::vector<std::string> makeNonFiles() {
  std::vector<std::string> names;
  if (mkfifo("fifo", 0666) == 0) names.push_back("fifo");
  if (mkdir("folder", 0777) == 0) names.push_back("folder");
  if (makeSocket("socket")) names.push_back("socket");
  if (geteuid() == 0 && mknod("device", S_IFCHR | 0666, makedev(1, 3)) == 0) names.push_back("device");
  return names;
}

// An input that is not a regular file is refused at once: a FIFO would
// otherwise wait for a writer for ever, and a device be read as a picture.
TEST(PosterFiles, InputsThatAreNotFilesAreRefusedAtOnce) {
  PosterDir dir;
  std::vector<std::string> nonFiles = makeNonFiles();
  ASSERT_GE(nonFiles.size(), 3u);
  for (const std::string& name : nonFiles) {
    const std::vector<std::string> runs[] = {
        {"--like", name, "out.png"}, {"--join", "out.png", name}};
    for (const std::vector<std::string>& args : runs) {
      SCOPED_TRACE(args[0] + " " + name);
      Outcome run = render(args, {.timeoutMs = 20000});
      EXPECT_EQ(run.status, 1);
      expectOneLine(run, name + ": not a regular file");
      EXPECT_FALSE(fileExists("out.png"));
    }
  }
  // Standard input as a picture: a pipe, which says why it cannot be read.
  std::string piped = shell("echo | " + renderProgram() + " --like /dev/stdin out.png 2>&1; echo $?");
  EXPECT_EQ(piped, "quendrik-render: --like /dev/stdin: not a regular file (a FIFO or pipe)\n1");
}

// FILE must be a file (or a link, which --force replaces as it replaces a
// file): a folder, device, FIFO or socket under the name is refused before
// any work, --force or not, and is still there after.
TEST(PosterFiles, OnlyAFileOrALinkIsEverReplaced) {
  PosterDir dir;
  std::vector<std::string> nonFiles = makeNonFiles();
  ASSERT_GE(nonFiles.size(), 3u);
  for (const std::string& name : nonFiles) {
    struct stat before;
    ASSERT_EQ(lstat(name.c_str(), &before), 0);
    for (bool force : {false, true}) {
      SCOPED_TRACE(name + (force ? " with --force" : ""));
      // So large that a render would outlast the time given.
      std::vector<std::string> args = {"--size", "100000x100000", "--limit", "100000", name};
      if (force) args.insert(args.begin(), "--force");
      Outcome run = render(args, {.timeoutMs = 20000});
      EXPECT_EQ(run.status, 1);
      expectOneLine(run, name + ": ");
      struct stat after;
      ASSERT_EQ(lstat(name.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
      EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    }
  }
  // A link is replaced by the poster; what it pointed to stays.
  writeFile("target.png", "keep me");
  fs::create_symlink("target.png", "link.png");
  Outcome linked = render({"--force", "--size", "8x6", "link.png"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_FALSE(fs::is_symlink("link.png"));
  EXPECT_EQ(readFile("target.png"), "keep me");
}

// A name as long as the file system takes: the temporary name beside it
// is cut short to fit, the poster goes under the name given.
TEST(PosterFiles, NamesAsLongAsTheFileSystemTakesWork) {
  PosterDir dir;
  const std::string names[] = {std::string(240, 'p') + ".png", std::string(251, 'q') + ".png",
                               [] {
                                 std::string s;
                                 for (int i = 0; i < 125; ++i) s += "\xC3\xA9";  // é
                                 return s + ".png";
                               }()};
  Surface want = referenceOf(Picture::smooth, START, FIRST_LIMIT, 9, 7);
  for (const std::string& name : names) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    Outcome run = render({"--size", "9x7", name});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(differenceOf(readPng(name), want.get()), "");
    EXPECT_EQ(listing(), std::vector<std::string>{name});
    fs::remove(name);
  }
}

// Every signal that would end the render with its temporary file is
// caught; SIGKILL cannot be, and what it leaves the next run in the folder
// clears away, but never the file of a process still running.
TEST(PosterFiles, AKilledRunsTemporaryFileIsClearedByTheNextRun) {
  PosterDir dir;
  Launch launch;
  launch.argv = {renderProgram(), "--view", viewText(BOUNDARY), "--limit", "10000", "--size",
                 "20000x20000", "big.png"};
  launch.env = environmentWith({});
  Child killed(spawn(launch));
  ASSERT_TRUE(waitUntil([] { return !temporaryFiles().empty(); }, 20000));
  kill(killed.pid, SIGKILL);
  EXPECT_EQ(killed.wait(20000), 128 + SIGKILL);
  ASSERT_EQ(temporaryFiles().size(), 1u);
  pid_t running = startIdleProcess();
  ASSERT_GT(running, 0);
  Child idle(running);
  std::string busy = ".other.png." + std::to_string(running) + ".part";
  std::string dead = ".other.png." + std::to_string(endedProcessId()) + ".part";
  writeFile(busy, "being written");
  writeFile(dead, "left behind");
  Outcome next = render({"--size", "8x6", "small.png"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{busy});
}

// Standard output as the file: the PNG streamed there, no temporary file;
// never onto a terminal. A name of another picture format is refused: the
// file would be a PNG under it.
TEST(PosterFiles, DashIsStandardOutputAndOtherFormatsNamesAreRefused) {
  PosterDir dir;
  std::string status = shell(renderProgram() + " --size 9x7 - > ../streamed.png; echo $?");
  EXPECT_EQ(status, "0");
  Surface want = referenceOf(Picture::smooth, START, FIRST_LIMIT, 9, 7);
  EXPECT_EQ(differenceOf(readPng("../streamed.png"), want.get()), "");
  EXPECT_EQ(listing(), std::vector<std::string>{});

  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Launch launch;
  launch.argv = {renderProgram(), "--size", "9x7", "-"};
  launch.env = environmentWith({});
  launch.out = ttyname(slave);
  launch.err = "../render.err";
  Child child(spawn(launch));
  EXPECT_EQ(child.wait(20000), 2);
  close(slave);
  close(master);
  Outcome onTerminal{2, readFile("../render.err")};
  expectOneLine(onTerminal, "-: standard output is a terminal");

  const char* const refused[] = {"poster.bmp", "poster.JPG", "poster.jpeg", "poster.tiff",
                                 "poster.webp", "a.png.gif"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    Outcome run = render({"--size", "9x7", name});
    EXPECT_EQ(run.status, 2);
    expectOneLine(run, std::string(name) + ": a name ending in");
  }
  EXPECT_EQ(listing(), std::vector<std::string>{});
  for (const char* name : {"poster.PNG", "poster", "bmp.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(render({"--size", "9x7", name}).status, 0);
  }
}

// The statuses the manual and --help give: 0 written, 1 a file could not
// be read or written, 2 a rejected argument, 128+N ended by signal N.
TEST(PosterFiles, EveryExitStatusIsTheOneTheManualGives) {
  PosterDir dir;
  ASSERT_EQ(render({"--size", "9x7", "--band", "1/2", "b1.png"}).status, 0);
  writeFile("plain.txt", "not a picture\n");
  struct StatusCase {
    std::vector<std::string> args;
    int status;
  };
  const StatusCase cases[] = {
      {{"--size", "9x7", "ok.png"}, 0},
      {{"--like", "missing.png", "x.png"}, 1},
      {{"--like", "plain.txt", "x.png"}, 1},
      {{"--join", "j.png", "b1.png", "missing.png"}, 1},
      {{"--join", "j.png", "b1.png"}, 1},  // band 2 of 2 missing
      {{"--size", "9x7", "ok.png"}, 1},    // exists, no --force
      {{"--size", "9x7", "no/such/folder/x.png"}, 1},
      {{"--size", "9x7x1", "x.png"}, 2},
      {{"--bogus", "x.png"}, 2},
      {{"--like"}, 2},
  };
  for (const StatusCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Outcome run = render(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) expectOneLine(run, "");
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"b1.png", "ok.png", "plain.txt"}));
}

// The 32-bit CRC PNG chunks end with.
uint32_t crc32Of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A PNG file's bytes with a tEXt chunk of `key` and `text` (any bytes)
// put in right after its header.
std::string withText(const std::string& png, const std::string& key, const std::string& text) {
  std::string data = key + '\0' + text, body = "tEXt" + data, chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(data.size() >> shift);
  chunk += body;
  uint32_t crc = crc32Of(body);
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(crc >> shift);
  const size_t afterHeader = 8 + 4 + 4 + 13 + 4;  // signature, IHDR
  return png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
}

// A view record that no picture can have, or a field with a NUL byte or
// bytes after its value, is refused with the field named; never drawn, and
// never copied into a poster by --join.
TEST(PosterFiles, RecordsNoPictureCanHaveAreRefusedWithTheFieldNamed) {
  PosterDir dir;
  struct Attributes {
    const char* what;
    std::vector<std::pair<std::string, std::string>> set;
    std::string named;
  };
  const std::string view = "-2,1,-1,1";
  const Attributes bmps[] = {
      {"cubic in grey", {{"view", view}, {"limit", "50"}, {"iteration", "cubic"}, {"colours", "grey"}},
       "user.quendrik.colours"},
      {"quadratic in the cubic colours",
       {{"view", view}, {"limit", "50"}, {"iteration", "quadratic"}, {"colours", "cubic"}},
       "user.quendrik.colours"},
      {"a NUL in the limit",
       {{"view", view}, {"limit", std::string("50\0 9 9", 7)}, {"iteration", "quadratic"},
        {"colours", "grey"}},
       "user.quendrik.limit"},
      {"a NUL after the view",
       {{"view", view + std::string(1, '\0')}, {"limit", "50"}, {"iteration", "quadratic"},
        {"colours", "grey"}},
       "user.quendrik.view"},
  };
  for (const Attributes& a : bmps) {
    SCOPED_TRACE(a.what);
    writeFile("picture.bmp", "BM");
    for (const auto& [field, value] : a.set) {
      std::string name = "user.quendrik." + field;
      ASSERT_EQ(setxattr("picture.bmp", name.c_str(), value.data(), value.size(), 0), 0)
          << strerror(errno);
    }
    Outcome run = render({"--like", "picture.bmp", "x.png"});
    EXPECT_EQ(run.status, 1);
    expectOneLine(run, a.named);
    EXPECT_FALSE(fileExists("x.png"));
  }

  ASSERT_EQ(render({"--size", "9x7", "--band", "1/2", "band.png"}).status, 0);
  std::string band = readFile("band.png");
  struct Texts {
    const char* what;
    std::string key, text;
    std::string named;
  };
  // The first of two chunks of one name is the one read.
  const Texts pngs[] = {
      {"cubic in grey", "quendrik.iteration", "cubic", "quendrik.colours"},
      {"a NUL in the limit", "quendrik.limit", std::string("50\0 9 9", 7), "quendrik.limit"},
      {"a NUL in the samples", "quendrik.samples", std::string("2\0", 2), "quendrik.samples"},
  };
  for (const Texts& t : pngs) {
    SCOPED_TRACE(t.what);
    writeFile("bad.png", withText(band, t.key, t.text));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--like", "bad.png", "x.png"},
          std::vector<std::string>{"--join", "x.png", "bad.png"}}) {
      Outcome run = render(args);
      EXPECT_EQ(run.status, 1) << args[0];
      expectOneLine(run, t.named);
      EXPECT_FALSE(fileExists("x.png"));
    }
  }
}

// Bands that carry their place must be bands 1 to N of one poster, each
// once, top first; the line names the fault and the file where it is.
TEST(PosterFiles, TheJoinNamesAMissingOrRepeatedBand) {
  PosterDir dir;
  for (int k = 1; k <= 5; ++k) {
    std::string name = "b" + std::to_string(k) + ".png";
    ASSERT_EQ(render({"--size", "9x10", "--band", std::to_string(k) + "/5", name}).status, 0);
  }
  fs::copy_file("b2.png", "again.png");
  ASSERT_EQ(render({"--size", "9x10", "--limit", "7", "--band", "3/5", "other.png"}).status, 0);
  struct JoinCase {
    std::vector<std::string> bands;
    std::string line;
  };
  const JoinCase cases[] = {
      {{"b1.png", "b2.png", "b4.png", "b5.png"}, "band 3/5 is missing: b4.png in its place is band 4/5"},
      {{"b1.png", "b2.png", "b3.png", "b4.png"}, "band 5/5 is missing: 4 bands given"},
      {{"b1.png", "b2.png", "again.png", "b3.png", "b4.png", "b5.png"},
       "again.png: band 2/5 again (b2.png is band 2/5)"},
      {{"b2.png", "b1.png", "b3.png", "b4.png", "b5.png"},
       "b2.png: band 2/5 given in place 1 (bands go top first)"},
      {{"b1.png", "b2.png", "other.png", "b4.png", "b5.png"},
       "other.png: a band of another poster than b1.png"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.line);
    expectJoinRefused(c.bands, c.line);
  }
}

// Memory grows with the width alone: samples are drawn a span at a time,
// cut across a row too, so a strip a few hundred thousand pixels wide
// takes about the same memory at 16 x 16 samples a pixel as at one.
TEST(PosterFiles, MemoryDoesNotGrowWithTheSamples) {
  PosterDir dir;
  long peak[2] = {0, 0};
  const char* const samples[] = {"1", "16"};
  for (int i = 0; i < 2; ++i) {
    Launch launch;
    launch.argv = {renderProgram(), "--force", "--size", "300000x2", "--limit", "1", "--colours",
                   "sine", "--samples", samples[i], "strip.png"};
    launch.env = environmentWith({});
    Child child(spawn(launch));
    ASSERT_EQ(child.wait(120000, &peak[i]), 0);
  }
  // Before spans, 16 x 16 samples took 16 bytes a sample of a whole row of
  // them: 77 MB more here.
  EXPECT_LT(peak[1] - peak[0], 12 * 1024) << peak[0] << " kB at one sample, " << peak[1]
                                          << " kB at 16";
}

}  // namespace
