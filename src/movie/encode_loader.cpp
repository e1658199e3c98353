// encode.h's functions in the program: each passes on to the encoder
// module, loaded with dlopen the first time a movie is opened, so that
// FFmpeg's libraries are mapped for movies alone. The module is looked for
// beside the running program (the build tree), then where it is installed
// (QUENDRIK_ENCODER_DIR, fixed at build time).
#include "movie/encode_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#ifndef QUENDRIK_ENCODER_DIR
#error "QUENDRIK_ENCODER_DIR must name the folder the encoder module is installed in"
#endif

namespace {

// The module once loaded. A loaded library is the whole process's, as is
// this pointer to its table: set once, from the thread that opens movies.
const EncoderModule* gModule = nullptr;

// The folder of the running program, without its final slash; false when
// the kernel will not say.
bool programFolder(char* folder, size_t size) {
  ssize_t n = readlink("/proc/self/exe", folder, size - 1);
  if (n <= 0 || static_cast<size_t>(n) >= size - 1) return false;
  folder[n] = '\0';
  char* slash = strrchr(folder, '/');
  if (slash == nullptr) return false;
  *slash = '\0';
  if (folder[0] == '\0') strcpy(folder, "/");
  return true;
}

bool moduleIn(const char* folder, char* file, size_t size) {
  int n = snprintf(file, size, "%s/%s", folder, ENCODER_MODULE_FILE);
  struct stat st;
  return n > 0 && static_cast<size_t>(n) < size && stat(file, &st) == 0;
}

}  // namespace

const EncoderModule* loadEncoderModule(const char* folder, char* why, size_t whySize) {
  char file[PATH_MAX];
  if (!moduleIn(folder, file, sizeof file)) {
    snprintf(why, whySize, "movies need %s (not found in %s)", ENCODER_MODULE_FILE, folder);
    return nullptr;
  }
  // RTLD_LOCAL: FFmpeg's symbols stay the module's own.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    snprintf(why, whySize, "cannot load %s: %s", file, error != nullptr ? error : "unknown error");
    return nullptr;
  }
  using Entry = const EncoderModule* (*)();
  Entry entry = reinterpret_cast<Entry>(dlsym(library, ENCODER_MODULE_ENTRY));
  const EncoderModule* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr) {
    snprintf(why, whySize, "%s is not Quendrik's encoder module (it has no %s)", file,
             ENCODER_MODULE_ENTRY);
    dlclose(library);
    return nullptr;
  }
  if (module->version != ENCODER_MODULE_VERSION) {
    snprintf(why, whySize, "%s is of another version of Quendrik (module version %u, not %u)",
             file, module->version, ENCODER_MODULE_VERSION);
    dlclose(library);
    return nullptr;
  }
  return module;
}

const EncoderModule* encoderModule(char* why, size_t whySize) {
  if (gModule != nullptr) return gModule;
  char own[PATH_MAX];
  char file[PATH_MAX];
  bool beside = programFolder(own, sizeof own);
  // A module beside the program is this build's, and is used even when one
  // is installed too; a module that is there and fails is not passed over,
  // since the reason is what the user needs.
  if (beside && moduleIn(own, file, sizeof file)) {
    gModule = loadEncoderModule(own, why, whySize);
  } else if (moduleIn(QUENDRIK_ENCODER_DIR, file, sizeof file)) {
    gModule = loadEncoderModule(QUENDRIK_ENCODER_DIR, why, whySize);
  } else {
    snprintf(why, whySize, "movies need %s (not found in %s or %s)", ENCODER_MODULE_FILE,
             beside ? own : "the program's folder", QUENDRIK_ENCODER_DIR);
  }
  return gModule;
}

bool useEncoderModule(const char* folder, char* why, size_t whySize) {
  const EncoderModule* module = loadEncoderModule(folder, why, whySize);
  if (module == nullptr) return false;
  gModule = module;
  return true;
}

MovieEncoder* openMovie(const char* path, const MovieShape& shape, char* why, size_t whySize) {
  const EncoderModule* module = encoderModule(why, whySize);
  return module != nullptr ? module->open(path, shape, why, whySize) : nullptr;
}

// A movie exists only once its module is loaded.
bool beginMovieFrame(MovieEncoder* movie) { return gModule->beginFrame(movie); }

bool movieRows(MovieEncoder* movie, const uint8_t* const* rows, uint32_t count) {
  return gModule->rows(movie, rows, count);
}

bool endMovieFrame(MovieEncoder* movie) { return gModule->endFrame(movie); }

bool finishMovie(MovieEncoder* movie) { return gModule->finish(movie); }

void movieFailure(const MovieEncoder* movie, char* why, size_t whySize, int& writeError) {
  gModule->failure(movie, why, whySize, writeError);
}

void freeMovie(MovieEncoder* movie) {
  if (movie != nullptr) gModule->free(movie);
}
