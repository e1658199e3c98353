// Putting a finished file in place beside the name it goes under, never
// over a file already there, and the hidden temporary names it is written
// under first: the viewer's snapshots and quendrik-render's posters alike.
#pragma once

#include <cstddef>

// Renames `from` to `to` unless `to` exists (then -1 with EEXIST). Where
// the file system can, the move is whole or not at all even across a
// crash; see files.cpp for file systems that cannot.
int renameNoReplace(const char* from, const char* to);

// The hidden name beside `file` that this process writes it under first:
// "." NAME "." PID ".part" in the same folder, NAME cut short where the
// whole would be longer than a file system takes a name. False (with
// ENAMETOOLONG) when it does not fit in `size`.
bool temporaryNameFor(const char* file, char* temp, size_t size);

// Removes from `folder` the temporary files that processes which no longer
// run left there (a crash, SIGKILL, a power cut): regular files named as
// temporaryNameFor names them, for the NAMEs `ours` accepts.
void removeStaleTemporaries(const char* folder, bool (*ours)(const char* name));
