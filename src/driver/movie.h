// quendrik-render's movies, the driver over the movie library (the path,
// the frames' names and records, the encoder) and the poster's stages: the
// frames' views listed, a movie rendered into PNG frames (each a poster of
// its view, put in place whole, kept when a run is resumed) or into a
// movie file through the encoder, and PNG frames joined into a movie file.
#pragma once

#include "driver/request.h"

// Prints "K X0,X1,Y0,Y1 L" for each frame of the range: goOn, or failed
// after saying why.
Outcome listFrames(const Request& q);

// Renders the range's frames into the PNG files q.poster.file names (a %d
// pattern), each written as a poster is and put in place, a frame of this
// movie already there kept: goOn, or failed after saying why.
Outcome renderFrames(const Request& q);

// Renders every frame into the movie file being written under the
// temporary name (output.h): goOn when written; else failed, after saying
// why, but for a failed write, whose errno is left in `writeError` for
// putting the file in place to say.
Outcome renderMovie(const Request& q, int& writeError);

// Joins q.inputs, a movie's PNG frames in order, into the movie file being
// written under the temporary name, all the frames checked first: as
// renderMovie.
Outcome joinFrames(const Request& q, int& writeError);
