// quendrik-render's command line read in process, as main gives it: the
// words, the program's name first, and the argv that readArguments reads
// (getopt moves the names after the options). The options read point into
// the words, which last as long as the line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/request.h"

struct CommandLine {
  std::vector<std::string> words;
  std::vector<char*> argv;
};

// readArguments over `args` after the program's name; the line it printed
// on stderr into `err`.
inline Outcome readLine(CommandLine& line, const std::vector<std::string>& args,
                        Request& q, std::string& err) {
  line.words = {PROGRAM};
  line.words.insert(line.words.end(), args.begin(), args.end());
  line.argv.clear();
  for (std::string& w : line.words) line.argv.push_back(w.data());
  line.argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  Outcome read = readArguments(static_cast<int>(line.words.size()), line.argv.data(), q);
  err = testing::internal::GetCapturedStderr();
  return read;
}

// The arguments quoted, for a failure's trace.
inline std::string argumentLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += "'" + a + "' ";
  return line;
}
