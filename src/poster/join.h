// Joining band files into one poster: the bands checked before a byte is
// written, then read row by row as the sink's producer.
#pragma once

#include "poster/poster.h"

// Joins o.inputs, top first, into fd as one PNG: goOn when written; else
// failed, after saying why, but for a failed write, whose errno is left in
// `writeError` for putting the file in place to say.
Outcome joinBands(const PosterOptions& o, int fd, int& writeError);
