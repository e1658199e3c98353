// Saving pictures: BMP into memory (bmp.h), then put in place
// as files.h puts every finished file (a temporary name, flushed, renamed),
// so a crash or a full disk never leaves a cut-short picture under a
// picture's name; and the snapshot numbering, which never reuses the name
// of a picture on disk; and which temporary files a killed viewer left.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "app/app.h"
#include "app/bmp.h"
#include "app/tags.h"
#include "files.h"

static void reportFailure(const char* name, const char* reason) {
  printf("Couldn't save \"%s\": %s\n", name, reason);
  fflush(stdout);
}

// The picture as a BMP file under its temporary name next to `name`,
// flushed to disk and closed. On failure prints why and leaves no file.
static bool writeTemporary(SDL_Surface* image, const char* name, PendingFile& file) {
  if (image == nullptr) {
    reportFailure(name, "there is no picture");
    return false;
  }
  // Room for the pixels at up to 4 bytes each, headers and a palette.
  size_t capacity = size_t(image->w) * size_t(image->h) * 4 + 65536;
  std::unique_ptr<uint8_t[]> bmp(new (std::nothrow) uint8_t[capacity]);
  if (bmp == nullptr) {
    reportFailure(name, strerror(ENOMEM));
    return false;
  }
  const char* why = "";
  size_t size = bmpBytes(image, bmp.get(), capacity, &why);
  if (size == 0) {
    reportFailure(name, why);
    return false;
  }

  if (!openPending(file, name)) {
    reportFailure(name, strerror(errno));
    return false;
  }
  tagSavedPicture(file.fd, image);
  bool written = writePending(file, bmp.get(), size);
  if (!closePending(file, written ? 0 : errno)) {
    discardPending(file);
    reportFailure(name, strerror(errno));
    return false;
  }
  return true;
}

bool saveImage(SDL_Surface* image, const char* name, bool replace) {
  PendingFile file;
  if (!writeTemporary(image, name, file)) return false;
  if (!placePending(file, name, replace ? Replacing::anything : Replacing::nothing)) {
    discardPending(file);
    reportFailure(name, strerror(errno));
    return false;
  }
  return true;
}

// The N of a name that "Fractal number %d.bmp" gives for some N >= 0, or -1.
static long snapshotNumberOf(const char* name) {
  static const char prefix[] = "Fractal number ";
  static const char suffix[] = ".bmp";
  size_t p = sizeof prefix - 1;
  if (strncmp(name, prefix, p) != 0) return -1;
  const char* digits = name + p;
  size_t count = strspn(digits, "0123456789");
  if (count == 0 || count > 10 || strcmp(digits + count, suffix) != 0) return -1;
  if (digits[0] == '0' && count > 1) return -1;  // %d never pads with zeros
  long n = strtol(digits, nullptr, 10);
  return n <= INT_MAX ? n : -1;
}

int32_t firstSnapshotNumber() {
  DIR* dir = opendir(".");
  if (dir == nullptr) return 0;
  long highest = -1;
  while (dirent* entry = readdir(dir)) {
    long n = snapshotNumberOf(entry->d_name);
    if (n > highest) highest = n;
  }
  closedir(dir);
  // With INT_MAX taken, numbering starts over and skips the names in use.
  return highest < INT_MAX ? static_cast<int32_t>(highest + 1) : 0;
}

static bool nameTaken(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 || errno != ENOENT;
}

static int32_t following(int32_t n) { return n == INT_MAX ? 0 : n + 1; }

// The next free snapshot name into `name`, advancing the number past it and
// past every taken name on the way; false when none turns up.
static bool nextFreeName(char (&name)[256]) {
  for (int32_t tries = 0; tries < 100000; ++tries) {
    memset(name, 0, sizeof name);
    snprintf(name, sizeof name, SNAPSHOT_FORMAT, gSnapshotNumber);
    gSnapshotNumber = following(gSnapshotNumber);
    if (!nameTaken(name)) return true;
  }
  return false;
}

void saveSnapshot() {
  char name[256];
  // A name on disk is passed over, whatever holds it (a picture, a folder,
  // a file we may not read); the counter moves on past it.
  if (!nextFreeName(name)) {
    reportFailure(name, "no free snapshot name");
    return;
  }
  PendingFile file;
  if (!writeTemporary(gView->image, name, file)) return;
  // Another viewer in the same folder may take the name while this picture
  // is being written; the picture then goes under the next free number.
  for (int race = 0;; ++race) {
    if (placePending(file, name, Replacing::nothing)) return;
    int savedErrno = errno;
    if (savedErrno != EEXIST || race == 100 || !nextFreeName(name)) {
      discardPending(file);
      reportFailure(name, strerror(savedErrno));
      return;
    }
  }
}

// The names the viewer saves under.
static bool savedName(const char* name) {
  return strcmp(name, START_PICTURE) == 0 || snapshotNumberOf(name) >= 0;
}

void removeLeftoverTemporaries() { removeStaleTemporaries(".", savedName); }
