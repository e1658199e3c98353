// Joining band files into one poster: the bands checked before a byte is
// written, then read row by row as the sink's producer.
#pragma once

#include "poster/png.h"
#include "poster/poster.h"

// Opens a file given to be joined (a band of a poster, a frame of a movie)
// and reads its header and texts: true for an 8-bit RGB PNG, as
// quendrik-render writes them; else false, closed, after one line naming
// the file and what is wrong with it.
bool openJoinedPng(PngReader& r, const char* name);

// Joins the band files `inputs`, top first, into fd as one PNG, `file` by
// name (with a progress line unless `quiet`): goOn when written; else
// failed, after saying why, but for a failed write, whose errno is left in
// `writeError` for putting the file in place to say.
Outcome joinBands(const char* file, const std::vector<const char*>& inputs, bool quiet, int fd,
                  int& writeError);
