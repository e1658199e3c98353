// The render as the sink's producer: the band's rows drawn a piece at a
// time on every core, with the progress line.
#pragma once

#include "poster/poster.h"

// Renders the poster (or its band) into fd as a PNG: goOn when written;
// else failed, after saying why, but for a failed write, whose errno is
// left in `writeError` for putting the file in place to say.
Outcome renderPoster(const Poster& o, int fd, int& writeError);
