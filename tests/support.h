// Helpers many test files share, beside pictures (reference.h) and processes
// (process_support.h): files, the names the program writes, folder
// listings, temporary folders, file access as nobody. The program's
// built-in values (START and the rest) come from config.h.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "config.h"
#include "view/view.h"

// "x xMin..xMax y yMin..yMax", with all the digits a double holds.
std::string describe(const ViewBounds& b);
// Whether two rectangles hold the same bits (0 and -0 differ).
bool sameBits(const ViewBounds& a, const ViewBounds& b);

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& name);
// Replaces the file with `bytes`; a test failure when that cannot be done.
void writeFile(const std::string& name, const std::string& bytes);
// Whether anything is under the name (a dangling link too).
bool fileExists(const std::string& name);
// A file's permission bits in octal as chmod takes them ("0644"), or
// empty when there is no file.
std::string modeOf(const std::string& name);

// The name of snapshot n, as the program writes it (SNAPSHOT_FORMAT).
std::string snapshotName(int n);
// What the program prints first when it has loaded the palette picture.
inline constexpr const char* PALETTE_LOADED = "IMG_Load Successful! \n";

// The names in a folder, sorted, each folder's (not a link's) with a slash
// at its end; empty when the folder cannot be read.
std::vector<std::string> listing(const std::string& folder = ".");
// The temporary files of saves in a folder (".NAME.PID.part"): every name
// of a file there that ends in ".part".
std::vector<std::string> temporaryFiles(const std::string& folder = ".");

// Makes and enters a fresh temporary directory; leaves and removes it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// The unprivileged user.
inline constexpr uid_t NOBODY = 65534;

// Root reads and writes whatever the permissions say. Where the process is
// root and `wanted`, this thread's file access (its file system ids only,
// nothing else) runs as nobody for the object's lifetime, so that the
// program, called on this thread, meets the permissions a user would.
class UnprivilegedFiles {
 public:
  explicit UnprivilegedFiles(bool wanted = true);
  ~UnprivilegedFiles();
  UnprivilegedFiles(const UnprivilegedFiles&) = delete;
  UnprivilegedFiles& operator=(const UnprivilegedFiles&) = delete;
  // Whether permissions bite now: root's rights given up, or never held.
  bool permissionsApply() const;

 private:
  bool tried_ = false;
  bool dropped_ = false;
};
