// --like: the view a picture the viewer or quendrik-render saved carries.
#pragma once

#include <cstddef>

#include "poster/poster.h"

// Reads the view `picture` carries into the poster: a BMP's extended
// attributes (the viewer's saved pictures) or a PNG's text chunks
// (posters). A poster carries its size and samples too, so that --like of
// it is that poster again; a band carries the whole poster's. The viewer's
// pictures carry no size: they are all of the window's, and --like of one
// is of that size (as a PNG without the text is of its own). Only a
// regular file is read. False with why not in `why`, the poster as it was.
bool readLike(const char* picture, Poster& o, char* why, size_t whySize);
