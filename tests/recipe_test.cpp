// The command recipes the README, docs/*.md and the manual pages give for
// quendrik-render, run as a reader pastes them: read out of the documents
// themselves (each carries a marker line before it), run one after another
// with bash -e in a folder of their own per document, with the
// quendrik-render under test first on PATH, and judged by the files they
// promise (a movie by what ffprobe reads of it and the frames ffmpeg
// decodes from it). The recipes over SSH run over real ssh against an sshd of the
// test's own, whose side sees none of the local files.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <cstring>
#include <filesystem>
#include <regex>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "poster_support.h"
#include "view/record.h"

namespace {

namespace fs = std::filesystem;

// The marker before each recipe: a comment line, unseen where the document
// is shown.
constexpr const char* MARKDOWN_MARKER = "<!-- recipe -->";
constexpr const char* ROFF_MARKER = ".\\\" recipe";

struct Recipe {
  std::string text;
  bool overSsh;  // its jobs run on other machines (parallel -S)
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the manual page's escapes in an example stand for: \- a hyphen, \e
// a backslash, \& nothing.
std::string unescapeRoff(const std::string& line) {
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      char next = line[++i];
      if (next == '-') plain += '-';
      else if (next == 'e') plain += '\\';
      else if (next != '&') plain += std::string("\\") + next;
    } else {
      plain += line[i];
    }
  }
  return plain;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The marked recipes of a document, in order. `unmarked` gets every block of
// commands that names quendrik-render without a marker before it, so that a
// recipe cannot be added without being run.
std::vector<Recipe> recipesOf(const std::string& document, std::vector<std::string>& unmarked) {
  std::vector<std::string> lines = linesOf(readFile(document));
  std::vector<Recipe> recipes;
  bool roff = document.ends_with(".1.in");
  bool marked = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::string text;
    bool block = false;
    if (roff && line == ".EX") {
      block = true;
      for (++i; i < lines.size() && lines[i] != ".EE"; ++i) text += unescapeRoff(lines[i]) + "\n";
    } else if (!roff && startsWith(line, "```")) {
      block = true;
      for (++i; i < lines.size() && !startsWith(lines[i], "```"); ++i) text += lines[i] + "\n";
    } else if (!roff && startsWith(line, "    ") && (i == 0 || lines[i - 1].empty() || marked)) {
      block = true;
      for (; i < lines.size() && (startsWith(lines[i], "    ") || lines[i].empty()); ++i) {
        text += lines[i].empty() ? "\n" : lines[i].substr(4) + "\n";
      }
      --i;
      while (text.ends_with("\n\n")) text.pop_back();
    }
    if (block) {
      if (marked) {
        recipes.push_back({text, std::regex_search(text, std::regex(R"(parallel .*-S )"))});
      } else if (text.find("quendrik-render ") != std::string::npos) {
        unmarked.push_back(text);
      }
      marked = false;
    } else if (line == (roff ? ROFF_MARKER : MARKDOWN_MARKER)) {
      marked = true;
    } else if (!line.empty() && !(roff && line == ".PP")) {
      marked = false;  // a marker stands right before its recipe
    }
  }
  return recipes;
}

// What a recipe promises: the files it leaves (beside those before it),
// and for a poster joined from bands or a movie joined from frames, what it
// must equal pixel for pixel: another file of the recipes, or the poster or
// movie of the options given rendered in one piece. A movie made holds
// `frames` frames.
struct Promise {
  std::vector<std::string> made;
  std::string joined;
  std::string sameAs;
  std::vector<std::string> onePiece;
  uint32_t frames = 0;
};

// The size every recipe's --size is replaced with: the recipes' sizes take
// minutes, and bands and samples are checked as well on a small poster. It
// is tall enough for 64 bands.
constexpr const char* SMALL_SIZE = "96x72";

struct DocumentCase {
  const char* document;  // under the source folder
  std::vector<Promise> promises;  // one a recipe, in order
};

const DocumentCase DOCUMENTS[] = {
    {"README.md",
     {{{"poster.png", "antialiased.png"}, "", "", {}},
      {{"minibrot.png"}, "", "", {}},
      {{"zoom.mp4"}, "", "", {}, 300}}},
    {"docs/kernel.md",
     {{{"poster.png"}, "poster.png", "", {"--like", "view.png", "--size", SMALL_SIZE}},
      {{"boundary.png"}, "boundary.png", "",
       {"--view=-0.748,-0.742,0.099,0.1035", "--limit", "10000", "--size", SMALL_SIZE}}}},
    {"docs/movies.md",
     {{{"zoom.mp4", "zoom.mkv"}, "", "", {}, 300},
      {{"joined.mkv"}, "joined.mkv", "zoom.mkv", {}, 300},
      {{"boundary.mp4"}, "boundary.mp4", "",
       {"--movie", "--view=-2,1,-1,1", "--view=-0.748,-0.742,0.099,0.1035", "--limit", "10000",
        "--size", SMALL_SIZE},
       300}}},
    {"docs/deep.md", {}},
    {"docs/packaging.md", {}},
    {"docs/testing.md", {}},
    {"data/quendrik.1.in", {}},
    {"data/quendrik-render.1.in",
     {{{"poster.png"}, "", "", {}},
      {{"antialiased.png"}, "", "", {}},
      {{"whole.png"}, "whole.png", "poster.png", {}},
      {{"zoom.mp4"}, "", "", {}, 300},
      {{"zoom.mkv"}, "", "", {}, 300},
      {{"joined.mkv"}, "joined.mkv", "zoom.mkv", {}, 300}}},
};

// The files the recipes name, as a reader has them: a picture the viewer
// saved, with its view in extended attributes as the viewer writes them,
// and view.png, a small poster of a view. False (and why) when the folder
// takes no extended attributes.
bool prepareFolder(std::string& why) {
  const ViewRecord view{BOUNDARY, 600, Iteration::quadratic, Colouring::threeSine};
  Surface picture = referenceOf(Picture::threeSine, BOUNDARY, 600, WINDOW_WIDTH, WINDOW_HEIGHT);
  const std::string name = "Fractal number 3.bmp";
  if (SDL_SaveBMP(picture.get(), name.c_str()) != 0) {
    why = "cannot write " + name;
    return false;
  }
  char line[512];
  describeView(view, line, sizeof line);
  ViewField fields[VIEW_FIELDS];
  viewFields(view, fields);
  if (setxattr(name.c_str(), "user.xdg.comment", line, strlen(line), 0) != 0) {
    why = std::string("the test folder's file system takes no extended attributes: ") +
          strerror(errno);
    return false;
  }
  for (const ViewField& f : fields) {
    std::string attribute = std::string("user.quendrik.") + f.name;
    if (setxattr(name.c_str(), attribute.c_str(), f.value, strlen(f.value), 0) != 0) {
      why = "cannot set " + attribute;
      return false;
    }
  }
  Outcome run = render({"--view", viewText(BOUNDARY), "--limit", "10000", "--colours", "sine",
                        "--size", "80x60", "view.png"});
  if (run.status != 0) why = "cannot make view.png: " + run.err;
  return run.status == 0;
}

void makeExecutable(const std::string& name, const std::string& text) {
  writeFile(name, text);
  chmod(name.c_str(), 0755);
}

// A TCP port on 127.0.0.1 that nothing listens on now.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return up;
}

// The other machines of the recipes over SSH, all of them this one: an
// sshd of the test's own on a free port of 127.0.0.1, with its own host key
// and the test's key as the only one let in, and an ssh put first on PATH
// that takes every host name (a, b, alpha, beta, ...) there.
//
// The far side must not see the local files, or a recipe that forgets to
// send one would pass. The sshd runs in a mount namespace of its own
// (unshare -m, private propagation) where the recipe's folder and the home
// of the user it logs in as (root) are each covered by an empty tmpfs: the
// far side finds an empty folder where the recipe's files are, and starts
// in an empty home, as on another machine; outside the namespace nothing
// changes, and nothing is left when the test ends. A user made for the test
// (useradd) would hide the files as well, but would stay on the machine.
// Needs root, for the namespace's mounts and for sshd to log anyone in.
//
// Where no mount namespace can be had (a chroot whose / is no mount point,
// a container without CAP_SYS_ADMIN), the sshd runs as it is, and every
// command it runs starts in an empty folder of the test's own, that
// folder its home: a recipe that forgets to send a file still finds none
// there by its name, though the local files stay reachable by their full
// paths. `sharedMachine` then says why.
struct LocalSshd {
  std::string folder;  // keys, configuration, logs
  std::string localBin;  // first on the recipe's PATH
  std::string farHome;   // where the far side starts
  int port = -1;
  Child server;
  std::string why;  // empty when it is up
  std::string sharedMachine;  // empty in a namespace of its own, else why not

  LocalSshd(const std::string& at, const std::string& hidden) : folder(at) {
    const std::string remoteBin = folder + "/remote-bin";
    localBin = folder + "/bin";
    fs::create_directories(remoteBin);
    fs::create_directories(localBin);
    for (const char* key : {"host_key", "id"}) {
      std::string made = shell("ssh-keygen -q -t ed25519 -N '' -C quendrik-test -f " + folder +
                               "/" + key + " && echo made");
      if (made != "made") {
        why = "ssh-keygen failed (openssh-client: tools/setup.sh test installs it)";
        return;
      }
    }
    fs::copy_file(folder + "/id.pub", folder + "/authorized_keys");
    port = freePort();
    std::string home = getpwuid(0)->pw_dir;
    farHome = home;
    std::string refused = shell("unshare --mount --propagation private true 2>&1 || echo refused");
    if (!refused.empty()) {
      sharedMachine = "no mount namespace here (" + refused.substr(0, refused.find('\n')) +
                      "): the far side starts in an empty folder of its own instead";
      farHome = folder + "/far-home";
      fs::create_directories(farHome);
    }
    // Without a namespace, each command starts in the far side's own home.
    std::string startThere =
        sharedMachine.empty()
            ? ""
            : "ForceCommand cd '" + farHome + "' && HOME='" + farHome +
                  "' exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n";
    // The far side finds quendrik-render on its PATH, as where it is
    // installed.
    fs::create_symlink(renderProgram(), remoteBin + "/quendrik-render");
    writeFile(folder + "/sshd_config",
              "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + folder +
                  "/host_key\nPidFile none\nAuthorizedKeysFile " + folder +
                  "/authorized_keys\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                  "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\nUsePAM no\n"
                  "StrictModes no\nSetEnv PATH=" + remoteBin +
                  ":/usr/local/bin:/usr/bin:/bin\nLogLevel ERROR\n" + startThere);
    std::string hostKey = readFile(folder + "/host_key.pub");
    writeFile(folder + "/known_hosts", "quendrik-remote " + hostKey);
    writeFile(folder + "/ssh_config",
              "Host *\n  HostName 127.0.0.1\n  Port " + std::to_string(port) +
                  "\n  User root\n  IdentityFile " + folder +
                  "/id\n  IdentitiesOnly yes\n  HostKeyAlias quendrik-remote\n"
                  "  UserKnownHostsFile " + folder +
                  "/known_hosts\n  StrictHostKeyChecking yes\n  BatchMode yes\n"
                  "  LogLevel ERROR\n");
    // ssh reads ~/.ssh/config from the home in the password file, never
    // from $HOME: this one reads the test's.
    makeExecutable(localBin + "/ssh",
                   "#!/bin/sh\nexec /usr/bin/ssh -F '" + folder + "/ssh_config' \"$@\"\n");
    fs::create_symlink(renderProgram(), localBin + "/quendrik-render");
    if (access("/usr/sbin/sshd", X_OK) != 0) {
      why = "no /usr/sbin/sshd (openssh-server: tools/setup.sh test installs it)";
      return;
    }
    Launch launch;
    launch.argv = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                   "mount -t tmpfs -o mode=0700 far-home \"$1\" && "
                   "mount -t tmpfs -o mode=0755 far-folder \"$2\" && mkdir -p /run/sshd && "
                   "exec /usr/sbin/sshd -D -e -f \"$3\"",
                   "sh", home, hidden, folder + "/sshd_config"};
    if (!sharedMachine.empty()) {
      launch.argv = {"/bin/sh", "-c", "mkdir -p /run/sshd && exec /usr/sbin/sshd -D -e -f \"$1\"",
                     "sh", folder + "/sshd_config"};
    }
    launch.env = environmentWith({});
    launch.err = folder + "/sshd.log";
    server.pid = spawn(launch);
    if (!waitUntil([&] { return listening(port); }, 10000)) {
      why = "the sshd did not come up: " + readFile(folder + "/sshd.log");
    }
  }

  // A command on the far side; its standard output.
  std::string onFarSide(const std::string& command) const {
    return shell(localBin + "/ssh alpha '" + command + "'");
  }
};

// Every --size WxH of a recipe made SMALL_SIZE: the only change made to it.
std::string withSmallSizes(const std::string& recipe) {
  return std::regex_replace(recipe, std::regex(R"(--size[ =][0-9]+x[0-9]+)"),
                            std::string("--size ") + SMALL_SIZE);
}

bool isMovie(const std::string& name) { return name.ends_with(".mp4") || name.ends_with(".mkv"); }

// The boxes at the top of an MP4 file, in order ("ftyp moov mdat" when its
// index comes first).
std::string topLevelBoxes(const std::string& bytes) {
  std::string boxes;
  for (uint64_t at = 0; at + 8 <= bytes.size();) {
    auto byte = [&](uint64_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(bytes[i])); };
    uint64_t size = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = size << 8 | byte(at + 8 + i);
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (!boxes.empty()) boxes += ' ';
    boxes += bytes.substr(at + 4, 4);
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// A movie's video as ffprobe reads it (codec, size, pixels, the frames
// counted by decoding them), and whether an MP4's index (its moov box)
// comes before its data (mdat), so that it plays while it downloads.
std::string movieShape(const std::string& name) {
  std::string shape = shell("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                            "stream=codec_name,width,height,pix_fmt,nb_read_frames "
                            "-of default=noprint_wrappers=1 '" + name + "'");
  std::replace(shape.begin(), shape.end(), '\n', ' ');
  if (name.ends_with(".mp4")) {
    std::string boxes = " " + topLevelBoxes(readFile(name)) + " ";
    size_t index = boxes.find(" moov "), data = boxes.find(" mdat ");
    shape += index != std::string::npos && data != std::string::npos && index < data
                 ? " index first"
                 : " index not first:" + boxes;
  }
  return shape;
}

// What a movie of the recipes must be at the small size: H.264 in yuv420p
// with its index first, or lossless FFV1 in RGB.
std::string wantedShape(const std::string& name, uint32_t frames) {
  std::string size = std::string(SMALL_SIZE);
  std::string common = "width=" + size.substr(0, size.find('x')) +
                       " height=" + size.substr(size.find('x') + 1);
  std::string count = " nb_read_frames=" + std::to_string(frames);
  if (name.ends_with(".mp4")) {
    return "codec_name=h264 " + common + " pix_fmt=yuv420p" + count + " index first";
  }
  return "codec_name=ffv1 " + common + " pix_fmt=bgr0" + count;
}

// Every frame of a movie decoded by ffmpeg, 3 bytes a pixel, frame after
// frame, through a file in `folder`.
std::string decodedFrames(const std::string& movie, const std::string& folder) {
  const std::string raw = folder + "/decoded.rgb";
  std::remove(raw.c_str());
  shell("ffmpeg -v error -nostdin -y -i '" + movie + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'");
  std::string frames = readFile(raw);
  std::remove(raw.c_str());
  return frames;
}

// The first difference between two movies' decoded frames of width x
// height, or empty when every frame is the same.
std::string movieDifference(const std::string& got, const std::string& want, uint32_t width,
                            uint32_t height, const std::string& folder) {
  std::string a = decodedFrames(got, folder), b = decodedFrames(want, folder);
  if (a.empty() || b.empty()) return "no frames decoded from " + (a.empty() ? got : want);
  const size_t frame = size_t(width) * height * 3;
  if (a.size() != b.size()) {
    return std::to_string(a.size() / frame) + " frames, want " + std::to_string(b.size() / frame);
  }
  auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
  if (mismatch.first == a.end()) return "";
  size_t at = (mismatch.first - a.begin()) / 3 * 3;
  size_t pixel = at % frame / 3;
  auto rgb = [&](const std::string& s) {
    char text[16];
    snprintf(text, sizeof text, "%02x%02x%02x", static_cast<uint8_t>(s[at]),
             static_cast<uint8_t>(s[at + 1]), static_cast<uint8_t>(s[at + 2]));
    return std::string(text);
  };
  return "frame " + std::to_string(at / frame + 1) + " (" + std::to_string(pixel % width) + ", " +
         std::to_string(pixel / width) + "): got " + rgb(a) + ", want " + rgb(b);
}

std::string sourceFile(const std::string& name) { return std::string(QUENDRIK_SOURCE_DIR) + "/" + name; }

void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.document; }

class Recipes : public testing::TestWithParam<DocumentCase> {};

TEST_P(Recipes, RunAsPastedAndMakeWhatTheyPromise) {
  const DocumentCase& c = GetParam();
  std::vector<std::string> unmarked;
  std::vector<Recipe> recipes = recipesOf(sourceFile(c.document), unmarked);
  for (const std::string& u : unmarked) ADD_FAILURE() << "a recipe without a marker:\n" << u;
  ASSERT_EQ(recipes.size(), c.promises.size()) << "the recipes of the document and the test's";
  if (recipes.empty()) return;
  PosterDir dir;
  std::string why;
  if (!prepareFolder(why)) GTEST_SKIP() << why;
  // A mode of the reader's own, which no recipe may change: unpacking an
  // archive that holds the folder itself would (GNU tar 1.34 sets 0700
  // with --no-overwrite-dir past the first of several archives).
  constexpr mode_t FOLDER_MODE = 0751;
  ASSERT_EQ(chmod(dir.path.c_str(), FOLDER_MODE), 0);
  std::vector<std::string> before = listing();
  std::set<std::string> expected(before.begin(), before.end());
  std::unique_ptr<LocalSshd> sshd;
  const std::string logs = dir.logs.path();
  std::string bin = logs + "/bin";
  fs::create_directories(bin);
  fs::create_symlink(renderProgram(), bin + "/quendrik-render");
  fs::create_directories(logs + "/home");
  for (size_t k = 0; k < recipes.size(); ++k) {
    const Recipe& recipe = recipes[k];
    const Promise& promise = c.promises[k];
    SCOPED_TRACE(recipe.text);
    for (const std::string& name : promise.made) {
      ASSERT_NE(recipe.text.find(name), std::string::npos) << "the recipe names " << name;
    }
    if (recipe.overSsh && sshd == nullptr) {
      if (geteuid() != 0) {
        GTEST_SKIP() << "the recipes over SSH need root: the far side's sshd logs in as root in "
                        "a mount namespace of its own";
      }
      sshd = std::make_unique<LocalSshd>(logs + "/sshd", dir.path);
      ASSERT_EQ(sshd->why, "");
      if (sshd->sharedMachine.empty()) {
        ASSERT_EQ(sshd->onFarSide("pwd; ls -A \"" + dir.path + "\""), getpwuid(0)->pw_dir)
            << "the far side starts in an empty home and sees none of the local files";
      } else {
        std::cout << "The recipes over SSH: " << sshd->sharedMachine << "\n";
        ASSERT_EQ(sshd->onFarSide("pwd; echo $HOME; ls -A"), sshd->farHome + "\n" + sshd->farHome)
            << "the far side starts in an empty home of its own";
      }
      bin = sshd->localBin;
    }
    writeFile(logs + "/recipe.sh", withSmallSizes(recipe.text));
    Launch launch;
    launch.argv = {"/bin/bash", "-e", logs + "/recipe.sh"};
    launch.env = environmentWith({"PATH=" + bin + ":" + inheritedPath().substr(5),
                                  "HOME=" + logs + "/home"});
    launch.dir = dir.path;
    launch.out = logs + "/recipe.out";
    launch.err = logs + "/recipe.err";
    Child run(spawn(launch));
    ASSERT_EQ(run.wait(300000), 0) << readFile(logs + "/recipe.err");
    struct stat folder;
    ASSERT_EQ(stat(dir.path.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, FOLDER_MODE) << "the recipe changed its folder's mode";
    expected.insert(promise.made.begin(), promise.made.end());
    EXPECT_EQ(listing(), std::vector<std::string>(expected.begin(), expected.end()));
    for (const std::string& name : promise.made) {
      if (isMovie(name)) {
        EXPECT_EQ(movieShape(name), wantedShape(name, promise.frames)) << name;
        continue;
      }
      Png made = readPng(name);
      EXPECT_EQ(made.why, "") << name;
      EXPECT_EQ(made.texts["quendrik.size"], SMALL_SIZE) << name;
    }
    if (isMovie(promise.joined)) {
      std::string want = promise.sameAs;
      if (want.empty()) {
        want = logs + "/one-piece" + promise.joined.substr(promise.joined.size() - 4);
        std::vector<std::string> args = promise.onePiece;
        args.insert(args.end(), {"--quiet", "--force", want});
        Outcome one = render(args);
        ASSERT_EQ(one.status, 0) << one.err;
      }
      uint32_t width = 0, height = 0;
      ASSERT_EQ(sscanf(SMALL_SIZE, "%ux%u", &width, &height), 2);
      EXPECT_EQ(movieDifference(promise.joined, want, width, height, logs), "")
          << promise.joined << " against " << want;
    } else if (!promise.joined.empty()) {
      Png joined = readPng(promise.joined);
      std::string want = promise.sameAs;
      if (want.empty()) {
        want = logs + "/one-piece.png";
        std::vector<std::string> args = promise.onePiece;
        args.insert(args.end(), {"--force", want});
        Outcome one = render(args);
        ASSERT_EQ(one.status, 0) << one.err;
      }
      Png whole = readPng(want);
      ASSERT_EQ(whole.why, "") << want;
      EXPECT_EQ(differenceOf(joined, whole.pixels, whole.width, whole.height), "")
          << promise.joined << " against " << want;
    }
    if (recipe.overSsh) {
      EXPECT_EQ(sshd->onFarSide("ls -A"), "") << "the far side keeps nothing";
    }
  }
}

std::string caseName(const testing::TestParamInfo<DocumentCase>& info) {
  std::string name = info.param.document;
  std::replace_if(name.begin(), name.end(), [](char ch) { return !isalnum(ch); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Documents, Recipes, testing::ValuesIn(DOCUMENTS), caseName);

// Every document that may hold a recipe has its case above.
TEST(RecipeDocuments, EachHasItsCase) {
  std::vector<std::string> documents = {"README.md"};
  for (const char* folder : {"docs", "data"}) {
    for (const auto& entry : fs::directory_iterator(sourceFile(folder))) {
      std::string name = entry.path().filename();
      if (name.ends_with(".md") || name.ends_with(".1.in")) documents.push_back(std::string(folder) + "/" + name);
    }
  }
  for (const std::string& d : documents) {
    bool read = std::any_of(std::begin(DOCUMENTS), std::end(DOCUMENTS),
                            [&](const DocumentCase& c) { return d == c.document; });
    EXPECT_TRUE(read) << d;
  }
}

}  // namespace
