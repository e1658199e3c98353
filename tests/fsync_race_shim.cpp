// Loaded into the real program (LD_PRELOAD) by the tests to make a race for
// a snapshot name happen every time: when the program flushes a snapshot's
// temporary file, this fsync first creates the snapshot's final name, as
// another viewer saving into the same folder at that moment would.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n > 0) {
    path[n] = '\0';
    // ".Fractal number N.bmp.PID.part" names "Fractal number N.bmp".
    char* base = strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    static const char prefix[] = ".Fractal number ";
    char* dot = strrchr(base, '.');  // ".part"
    if (strncmp(base, prefix, sizeof prefix - 1) == 0 && dot != nullptr && dot > base) {
      *dot = '\0';
      char* pidDot = strrchr(base, '.');
      if (pidDot != nullptr) {
        *pidDot = '\0';
        int taken = open(base + 1, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (taken >= 0) {
          static const char mark[] = "saved by another viewer";
          if (write(taken, mark, sizeof mark - 1) < 0) {
            // The name is taken all the same.
          }
          close(taken);
        }
      }
    }
  }
  return real(fd);
}
