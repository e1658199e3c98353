// Moving a finished file into place beside the name it goes under, never
// over a file already there: the viewer's snapshots and quendrik-render's
// posters alike.
#pragma once

// Renames `from` to `to` unless `to` exists (then -1 with EEXIST). Where
// the file system can, the move is whole or not at all even across a
// crash; see files.cpp for file systems that cannot.
int renameNoReplace(const char* from, const char* to);
