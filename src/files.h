// Putting a finished file in place: written under a hidden temporary name
// beside the name it goes under, flushed to disk, renamed into place never
// over a file already there (unless asked), removed on failure; and the
// clearing away of the temporary files of processes that died. The
// viewer's snapshots and quendrik-render's posters alike.
#pragma once

#include <climits>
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
// temporaryNameFor names them, for the NAMEs `ours` accepts (every NAME
// when it is null).
void removeStaleTemporaries(const char* folder, bool (*ours)(const char* name));

// A file being written under its temporary name until it is put in place.
// `temporary` is a fixed buffer, filled before the file is made, so that a
// signal handler may remove the file by it.
struct PendingFile {
  int fd = -1;
  char temporary[PATH_MAX] = "";
};

// Makes the temporary file beside `name`, read and write for everyone less
// the umask as every tool makes files; false with errno.
bool openPending(PendingFile& file, const char* name);
// Writes all of `data`; false with errno.
bool writePending(const PendingFile& file, const void* data, size_t size);
// Flushes the file to disk and closes it; `failure` is the errno of a write
// that failed before (0 when none did). False with errno; the temporary
// file is then still there, for discardPending.
bool closePending(PendingFile& file, int failure);

// What may be replaced when a file is put in place.
enum class Replacing {
  nothing,      // never over any name (EEXIST)
  filesOrLinks, // a file or a link, nothing else (EISDIR or EEXIST)
  anything,     // whatever rename(2) replaces
};
// Renames the closed file to `name`; false with errno, the temporary file
// then still there.
bool placePending(PendingFile& file, const char* name, Replacing replacing);
// Closes the file if open and removes it.
void discardPending(PendingFile& file);

// The folder that holds `file` ("." for a bare name), ending in "/" but
// for "."; false (ENAMETOOLONG) when it does not fit.
bool folderOf(const char* file, char* folder, size_t size);
// Flushes the folder that holds `file`, so that a rename is on disk too.
void syncFolderOf(const char* file);
