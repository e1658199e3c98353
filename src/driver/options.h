// The command line: every option declared once, in one table (options.cpp)
// from which --help, getopt's table and the refusals come; the rules
// between options checked in one step after all are read.
#pragma once

#include "driver/request.h"

// Reads the arguments into `request`: goOn; finished after --help or
// --version; refused after one line on stderr naming the rejected argument
// and why; failed after one line for a --like picture that cannot be read.
Outcome readArguments(int argc, char** argv, Request& request);
