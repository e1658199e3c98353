// A finished file put in place: its temporary name, its writing and
// flushing, the rename that replaces nothing it must not, its removal on
// failure, and the clearing away of the temporary files that a killed
// process left behind.
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Whether an error says the file system lacks the call, not that the call
// failed on this file.
static bool unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM;
}

// renameat2 with RENAME_NOREPLACE where the file system has it; hard link
// and unlink otherwise. Both fail with EEXIST rather than replace, and a
// crash at any moment leaves either no file or the whole one under the
// name. A file system with neither (exFAT through FUSE, say) gets the name
// reserved by an exclusive create, and the file renamed onto the empty
// file that this program itself just made: still never over anybody's
// file, but a crash between the two leaves the name empty. The browser's
// file system is of that kind.
int renameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (!unsupported(errno) || errno == EPERM) return -1;
#endif
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  // The browser's file system has no hard links and says so with EMLINK,
  // which a fresh file of one link never meets anywhere else.
  if (!unsupported(errno) && errno != EMLINK) return -1;
  // The mode every new file takes (the umask decides), should the name be
  // left empty.
  int reserved = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (reserved < 0) return -1;
  close(reserved);
  if (rename(from, to) == 0) return 0;
  int savedErrno = errno;
  unlink(to);
  errno = savedErrno;
  return -1;
}

static const char PART[] = ".part";

bool temporaryNameFor(const char* file, char* temp, size_t size) {
  const char* slash = strrchr(file, '/');
  int folderLength = slash == nullptr ? 0 : static_cast<int>(slash - file + 1);
  const char* base = file + folderLength;
  char pid[24];
  int pidLength = snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
  // "." NAME "." PID ".part" within NAME_MAX; a name cut short is cut
  // before a whole UTF-8 character, so that it still reads.
  size_t room = NAME_MAX - 2 - size_t(pidLength) - (sizeof PART - 1);
  size_t nameLength = strlen(base);
  if (nameLength > room) {
    nameLength = room;
    while (nameLength > 0 && (static_cast<unsigned char>(base[nameLength]) & 0xC0) == 0x80) {
      --nameLength;
    }
  }
  int n = snprintf(temp, size, "%.*s.%.*s.%s%s", folderLength, file, static_cast<int>(nameLength),
                   base, pid, PART);
  if (n < 0 || size_t(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// The process id in a name that temporaryNameFor gives, with the NAME
// into `name`; -1 for any other name.
static long temporaryOwner(const char* file, std::string& name) {
  size_t length = strlen(file), s = sizeof PART - 1;
  if (file[0] != '.' || length < s + 4 || strcmp(file + length - s, PART) != 0) return -1;
  std::string inner(file + 1, length - 1 - s);  // NAME "." PID
  size_t dot = inner.rfind('.');
  if (dot == std::string::npos || dot == 0) return -1;
  std::string digits = inner.substr(dot + 1);
  if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  name = inner.substr(0, dot);
  return strtol(digits.c_str(), nullptr, 10);
}

void removeStaleTemporaries(const char* folder, bool (*ours)(const char* name)) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir)) {
    std::string name;
    long owner = temporaryOwner(entry->d_name, name);
    if (owner <= 0 || (ours != nullptr && !ours(name.c_str()))) continue;
    // A process still running may be writing it (this one is not, yet).
    bool running = owner != getpid() && (kill(static_cast<pid_t>(owner), 0) == 0 || errno == EPERM);
    struct stat st;
    if (!running && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      stale.push_back(entry->d_name);
    }
  }
  for (const std::string& name : stale) unlinkat(dirfd(dir), name.c_str(), 0);
  closedir(dir);
}

bool openPending(PendingFile& file, const char* name) {
  file.fd = -1;
  if (!temporaryNameFor(name, file.temporary, sizeof file.temporary)) return false;
  // Exclusive: the name is this process's own, and anything already under
  // it is no file of this run's to write into.
  file.fd = open(file.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return file.fd >= 0;
}

bool writePending(const PendingFile& file, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(file.fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool closePending(PendingFile& file, int failure) {
  if (failure == 0 && fsync(file.fd) != 0) failure = errno;
  if (close(file.fd) != 0 && failure == 0) failure = errno;
  file.fd = -1;
  errno = failure;
  return failure == 0;
}

// Between a check at start and now something other than a file (or a
// link) may have come under the name.
static bool fileOrLinkOrNothing(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return true;
  errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
  return false;
}

bool placePending(PendingFile& file, const char* name, Replacing replacing) {
  switch (replacing) {
    case Replacing::nothing: return renameNoReplace(file.temporary, name) == 0;
    case Replacing::filesOrLinks:
      return fileOrLinkOrNothing(name) && rename(file.temporary, name) == 0;
    case Replacing::anything: return rename(file.temporary, name) == 0;
  }
  return false;
}

void discardPending(PendingFile& file) {
  int savedErrno = errno;
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  unlink(file.temporary);
  errno = savedErrno;
}

bool folderOf(const char* file, char* folder, size_t size) {
  const char* slash = strrchr(file, '/');
  int n = slash == nullptr ? snprintf(folder, size, ".")
                           : snprintf(folder, size, "%.*s", static_cast<int>(slash - file + 1), file);
  if (n < 0 || size_t(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

void syncFolderOf(const char* file) {
  char folder[PATH_MAX];
  if (!folderOf(file, folder, sizeof folder)) return;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}
