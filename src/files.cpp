// Moving a finished file into place without replacing anything.
#include "files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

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
// file, but a crash between the two leaves the name empty.
int renameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (!unsupported(errno) || errno == EPERM) return -1;
#endif
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  if (!unsupported(errno)) return -1;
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
