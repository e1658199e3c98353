// The viewer's first moment, before any library starts: SDL 1.2 over SDL 2
// loads SDL 2 as it is itself loaded, and ends the process with abort()
// when it cannot (too little address space under a memory limit, say),
// before main could say anything. Linked into the viewer alone, this has
// such an abort end as any failed start of SDL does: the program's own
// words on standard output (SDL's reason is already on standard error) and
// status 2. main's start-up gives SIGABRT back its default (protectProcess).
#include <signal.h>
#include <unistd.h>

#include "config.h"

static void onAbortWhileLoading(int) {
  // The spelling is the program's fixed output, as in startUp.
  static const char FAILED[] = "Couldn't initalize SDL!";
  if (write(STDOUT_FILENO, FAILED, sizeof FAILED - 1) < 0) {
    // Nothing more can be said.
  }
  _exit(EXIT_NO_START);
}

static void catchAbortWhileLoading() { signal(SIGABRT, onAbortWhileLoading); }

// The executable's pre-initialisers run before the initialisers of every
// shared library it needs.
__attribute__((section(".preinit_array"), used)) static void (*const catchEarly)() =
    catchAbortWhileLoading;
