// The path of a zoom movie through its keyframes, pure arithmetic over
// views: where the keyframes fall among the frames, and each frame's view
// and limit. No files, no memory beyond the plan, no rendering here.
//
// Between two keyframes each axis zooms steadily about a point of its own:
// from one frame to the next its extent is multiplied by the same factor,
// so the motion is one steady zoom; an axis that keeps its extent pans at
// a constant speed. The speed is the same over the whole movie: a segment
// gets frames in proportion to how far it goes, the larger of its axes'
// |ln(extent ratio)| (a pan: the distance in extents). The first and last
// frames are the first and last keyframes bit for bit, and every keyframe
// is a frame. A frame's iteration, colouring and orientation (which way
// each axis runs, as a drag to the left turns the picture a half turn) are
// its segment's first keyframe's up to the segment's middle and its second
// keyframe's from there; its limit moves geometrically between theirs,
// rounded to a whole number.
#pragma once

#include <cstdint>
#include <vector>

#include "deep/deep.h"
#include "view/record.h"

// The most frames a movie has (frame numbers are printed with up to 9
// digits), and the fewest keyframes.
inline constexpr uint32_t MOVIE_FRAMES_MAX = 100000000;
inline constexpr size_t MOVIE_KEYS_MIN = 2;
// Whether a movie of `keys` keyframes can have `frames` frames: one for
// each keyframe at least, and no more than MOVIE_FRAMES_MAX.
inline bool movieFramesFit(size_t keys, uint64_t frames) {
  return frames >= keys && frames <= MOVIE_FRAMES_MAX;
}

struct MoviePath {
  std::vector<ViewRecord> keys;   // the keyframes, at least two
  std::vector<uint32_t> keyFrame; // frame (1-based) of each keyframe: 1, ..., frames
  uint32_t frames;                // frames in all
  // A path past double's precision (deepenMovie): the keyframes' views as
  // given, the movie's size, and the MPFR precision the frames are worked
  // out at; 0 while the path is in doubles.
  std::vector<ExactView> exactKeys;
  uint32_t width = 0, height = 0;
  uint32_t precision = 0;
};

// Plans `frames` frames through `keys`: false, with the reason in `why`,
// for fewer than two keyframes or fewer frames than keyframes.
bool planMovie(const std::vector<ViewRecord>& keys, uint32_t frames, MoviePath& path, char* why,
               size_t whySize);

// Where each keyframe falls among `frames` frames, the segments between
// them `lengths` long: at the frame of its share of the way (evenly where
// none goes anywhere), every keyframe a frame of its own, the last the
// last frame.
std::vector<uint32_t> placeKeyframes(const std::vector<double>& lengths, uint32_t frames);

// The segment frame k (1-based) lies on: keyframes i and i + 1, the last
// segment for the frames past it.
size_t movieSegment(const MoviePath& path, uint32_t k);

// Frame k (1-based, 1..path.frames) of the movie: its view and limit (on
// a path in MPFR, the view's nearest doubles).
ViewRecord movieFrame(const MoviePath& path, uint32_t k);

// Takes the path into MPFR where a keyframe's view is past double's
// resolution at a picture of width x height at `samples` (deep.h's
// threshold): the keyframes, exactly as given (`exactKeys`, each beside
// its record in path.keys), are then placed among the frames by their
// segments' lengths worked out in MPFR, and every frame's view is worked
// out there too, so that keyframes of any depth are reached by one steady
// zoom and hit exactly. Where every keyframe resolves, the path stays in
// doubles, as above. False with why for a keyframe with no view.
bool deepenMovie(MoviePath& path, const std::vector<ExactView>& exactKeys, uint32_t width,
                 uint32_t height, uint32_t samples, char* why, size_t whySize);
// Frame k's view exactly: a keyframe's as given; between keyframes on a
// path in MPFR, each bound the decimal number nearest the path's, in as
// many digits as put it within 10^-20 of the frame's extent; else the
// decimal numbers of its doubles.
ExactView movieFrameExact(const MoviePath& path, uint32_t k);
