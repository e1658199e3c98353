// Files, the program's file names, folder listings, temporary folders, file
// access as nobody, and view rectangles told apart and described, for the
// tests.
#include "support.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

std::string describe(const ViewBounds& b) {
  char text[160];
  // Seventeen significant digits are enough to tell any two different doubles apart, so two
  // rectangles that differ only in the last bit still print differently.
  snprintf(text, sizeof text, "x %.17g..%.17g y %.17g..%.17g", b.xMin, b.xMax, b.yMin, b.yMax);
  return text;
}

bool sameBits(const ViewBounds& a, const ViewBounds& b) { return memcmp(&a, &b, sizeof a) == 0; }

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
  // Closing flushes what is still buffered, so a write that fails late, as on a full disk, shows
  // in good() below.
  out.close();
  // A failed ASSERT returns from this function only; the calling test runs on, marked as failed.
  ASSERT_TRUE(out.good()) << "cannot write " << name;
}

bool fileExists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

std::string modeOf(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return "";
  char text[8];
  // The mask drops the file type bits: a plain file's 0100644 comes out as "0644".
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

std::string snapshotName(int n) {
  char name[64];
  snprintf(name, sizeof name, SNAPSHOT_FORMAT, n);
  return name;
}

std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened, or a step that fails, ends the loop without throwing; names
  // gathered so far are still returned.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    std::error_code ignored;
    // is_directory follows links, so a link to a folder has to be ruled out separately.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : listing(folder)) {
    // A folder called "x.part" is listed as "x.part/" and so does not match.
    if (name.ends_with(".part")) found.push_back(name);
  }
  return found;
}

TempDir::TempDir() {
  char cwd[4096];
  previous_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
  // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to a
  // literal.
  char pattern[] = "/tmp/quendrik-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "";
  if (path_.empty() || chdir(path_.c_str()) != 0) ADD_FAILURE() << "cannot make a temporary directory";
}

TempDir::~TempDir() {
  if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot leave " << path_;
  std::error_code ignored;
  // Restore permissions a test may have taken away, so removal works.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// setfsuid and setfsgid answer the ids held before; given an id that is no
// id at all, they change nothing and answer the ids held now.
static int currentFsuid() { return setfsuid(static_cast<uid_t>(-1)); }

UnprivilegedFiles::UnprivilegedFiles(bool wanted) {
  if (!wanted || geteuid() != 0) return;
  tried_ = true;
  setfsgid(NOBODY);
  // Moving the file system user id from 0 to another also takes away root's power to override file
  // permissions.
  setfsuid(NOBODY);
  // setfsuid reports no failure, so the id is read back to learn whether the change took.
  dropped_ = currentFsuid() == static_cast<int>(NOBODY);
}

UnprivilegedFiles::~UnprivilegedFiles() {
  // Tests tried_, not dropped_, because the group may have changed even where the user did not.
  if (!tried_) return;
  setfsuid(0);
  setfsgid(0);
  if (currentFsuid() != 0) ADD_FAILURE() << "cannot take root's rights over files back";
}

// The effective id stays 0 after a drop, so geteuid alone would miss it.
bool UnprivilegedFiles::permissionsApply() const { return dropped_ || geteuid() != 0; }
