// Loaded into quendrik-render (LD_PRELOAD) by the tests to make a race for
// a poster's name happen every time on a file system without hard links:
// when the program's link of its finished file fails there, this link first
// creates the link's name, as another program writing a file under it at
// that moment would, and then fails as the file system made it fail. So
// that the program comes to the link at all, renameat2 fails as on a file
// system without rename-without-replace (exFAT through FUSE 2; FUSE 3
// gives exFAT one). Each race made is written down in the file that
// $QUENDRIK_LINK_RACE_MARK names, so that a test can tell a race that was
// met from one that never happened.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" int renameat2(int, const char*, int, const char*, unsigned int) {
  errno = EINVAL;
  return -1;
}

extern "C" int link(const char* from, const char* to) {
  using Link = int (*)(const char*, const char*);
  static Link real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "link"));
  int result = real(from, to);
  if (result != 0) {
    int savedErrno = errno;
    int taken = open(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (taken >= 0) {
      static const char mark[] = "came meanwhile";
      if (write(taken, mark, sizeof mark - 1) < 0) {
        // The name is taken all the same.
      }
      close(taken);
      const char* log = getenv("QUENDRIK_LINK_RACE_MARK");
      int noted = log != nullptr ? open(log, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
      if (noted >= 0) {
        dprintf(noted, "%s\n", to);
        close(noted);
      }
    }
    errno = savedErrno;
  }
  return result;
}
