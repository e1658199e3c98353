// The output file and the program's messages: the poster written under a
// temporary name and put in place as files.h puts every finished file,
// removed on a signal, a failure or a shortage of memory; or streamed to
// standard output ("-").
#pragma once

#include "poster/poster.h"

// Has a failed allocation inside the C++ library end the program with one
// line, status 1 and the temporary file removed, as any other failure does.
void catchMemoryShortage();
// Ends the program so at once: one line, the temporary file removed.
[[noreturn]] void endForLackOfMemory();
// Ends the program on SIGINT, SIGTERM, SIGHUP and every other signal that
// would end it and can be caught, with the temporary file removed, and has
// writes past the file-size limit fail (EFBIG) instead of ending it. The
// line said then ends with `note`, what is left undone ("; no poster
// written").
void catchSignals(const char* note);
// Whether `file` is "-", standard output: the PNG streamed there as it is
// made, with no temporary file.
bool isStandardOutput(const char* file);
// What stands under a name the program is to write: nothing; a file or a
// link, which --force may replace; or, after one line saying what, what
// nothing replaces (a folder, a device, FIFO or socket) or what cannot be
// asked (a folder that cannot be read).
enum class Standing { nothing, replaceable, refused };
Standing whatStandsAt(const char* file);
// Before any work: whether `file` can be written. goOn, else after one
// line: standard output on a terminal (refused); a folder, a device, FIFO
// or socket under the name, which even --force never replaces, or a file
// there without `force` (failed). Clears away the temporary files of
// processes that no longer run from the folder it goes in.
Outcome checkOutput(const char* file, bool force);
// Opens the temporary file beside `file` (or standard output for "-"); on
// failure prints why and returns -1. The file is removed if a signal ends
// the program before it is renamed into place.
int openOutput(const char* file);
// The temporary file's name while it is open (for a writer that opens it
// by name: the movie encoder).
const char* outputTemporary();
// What may stand in for the file being put in place when another file
// came under its name meanwhile: `same` says whether the file there now is
// what this one would have been (another run's copy of the same frame).
struct Equivalent {
  bool (*same)(const char* file, const void* context);
  const void* context;
};
// Flushes the temporary file to disk, closes it and renames it into place,
// replacing an existing `file` (a file or a link, nothing else) only with
// `force`. `failure` is the errno of a write that failed before (0 when
// none did). On failure prints why, removes the temporary file and returns
// failed; but where a file came under the name meanwhile (without `force`)
// that `equivalent` takes for this one, it is kept, ours removed, and goOn
// returned.
Outcome finishOutput(const char* file, bool force, int failure,
                     const Equivalent* equivalent = nullptr);
// Removes the temporary file after a failure reported by the caller.
void abandonOutput(const char* file);
// Closes standard output and returns `status`, or 1 after one line on
// stderr when what was written to it did not all reach it.
int closeStandardOutput(int status);
// From here on, what the libraries a movie loads write on standard error
// themselves (x264 says a failed allocation there, past FFmpeg's log) goes
// into a pipe of the program's own, and the program's own messages go to a
// copy of standard error: a failure is then one line of ours, with the
// libraries' last line inside it (libraryLine). Stays so to the end.
void catchLibraryMessages();
// The last line the libraries wrote there, empty while they wrote none.
const char* libraryLine();
// One line on stderr: "quendrik-render: " and the text.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
