// Loaded into quendrik-render (LD_PRELOAD) by the tests to make a file come
// under a name just as the program finishes its own file of that name,
// every time: when the program flushes the temporary file ".NAME.PID.part"
// whose NAME is $QUENDRIK_RACE_NAME, this fsync first puts a file under
// NAME, as another job at that moment would: with $QUENDRIK_RACE_WITH set
// to "copy", a copy of the file being flushed (another run's same frame);
// else the text "came meanwhile".
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The file `fd` is open on, by its path.
bool pathOf(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, size - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return true;
}

// "dir/.NAME.PID.part" to "dir/NAME" when NAME is `name`.
bool finalNameOf(const char* temporary, const char* name, char* final, size_t size) {
  const char* base = strrchr(temporary, '/');
  base = base != nullptr ? base + 1 : temporary;
  size_t nameLength = strlen(name);
  if (base[0] != '.' || strncmp(base + 1, name, nameLength) != 0 || base[1 + nameLength] != '.' ||
      strstr(base + 1 + nameLength, ".part") == nullptr) {
    return false;
  }
  int n = snprintf(final, size, "%.*s%s", static_cast<int>(base - temporary), temporary, name);
  return n > 0 && size_t(n) < size;
}

void copyInto(int to, const char* from) {
  int in = open(from, O_RDONLY);
  if (in < 0) return;
  char buffer[65536];
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
    if (write(to, buffer, size_t(n)) != n) break;
  }
  close(in);
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  const char* name = getenv("QUENDRIK_RACE_NAME");
  char path[PATH_MAX], final[PATH_MAX];
  if (name != nullptr && pathOf(fd, path, sizeof path) &&
      finalNameOf(path, name, final, sizeof final)) {
    int taken = open(final, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (taken >= 0) {
      const char* with = getenv("QUENDRIK_RACE_WITH");
      static const char mark[] = "came meanwhile";
      if (with != nullptr && strcmp(with, "copy") == 0) {
        copyInto(taken, path);
      } else if (write(taken, mark, sizeof mark - 1) < 0) {
        // The name is taken all the same.
      }
      close(taken);
    }
  }
  return real(fd);
}
