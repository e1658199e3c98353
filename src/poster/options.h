// The command line: every option declared once, in one table (options.cpp)
// from which --help, getopt's table and the refusals come; the rules
// between options checked in one step after all are read.
#pragma once

#include "poster/poster.h"

// Reads the arguments into `options`: goOn; finished after --help or
// --version; refused after one line on stderr naming the rejected argument
// and why; failed after one line for a --like picture that cannot be read.
Outcome readArguments(int argc, char** argv, PosterOptions& options);

// The values the command line takes that a poster's texts carry too.
// A whole number from 1 to SAMPLES_MAX and nothing else.
bool parseSamples(const char* text, uint32_t& samples);
// WxH, each side SIDE_MIN to SIDE_MAX, and nothing else.
bool parseSize(const char* text, uint32_t& width, uint32_t& height);
