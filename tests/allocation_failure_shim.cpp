// Loaded into quendrik-render (LD_PRELOAD) by the tests to make one chosen
// allocation fail: with QUENDRIK_FAIL_ALLOCATION=N, the Nth call of malloc
// from the moment the program first opens a PNG file with fopen (the first
// band it joins, or the picture --like reads) returns null, and every other
// succeeds. Counting from there leaves out the libraries' own start-up,
// which the program cannot answer for, and makes each allocation of
// reading and joining bands, libpng's and the C++ library's alike, the
// failing one in turn.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(size_t size);

namespace {

// The allocation to fail, 0 for none; read once, on the first fopen.
long gFailing = -1;
long gCounted = 0;
bool gCounting = false;

}  // namespace

extern "C" FILE* fopen(const char* name, const char* mode) {
  using Fopen = FILE* (*)(const char*, const char*);
  static Fopen real = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, "fopen"));
  size_t length = strlen(name);
  if (!gCounting && length >= 4 && strcmp(name + length - 4, ".png") == 0) {
    const char* chosen = getenv("QUENDRIK_FAIL_ALLOCATION");
    gFailing = chosen != nullptr ? atol(chosen) : 0;
    gCounting = true;
  }
  return real(name, mode);
}

extern "C" void* malloc(size_t size) {
  if (gCounting && ++gCounted == gFailing) {
    errno = ENOMEM;  // as the C library's own says why
    return nullptr;
  }
  return __libc_malloc(size);
}
