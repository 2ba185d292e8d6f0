// Running the real program on the headless backend from a test or a soak.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct Run {
  int status = -1;        // exit code; 128 + the signal for a killed process
  std::string log;        // standard error: the debugger output stream
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // user and system time
  long peakKb = 0;        // peak resident memory
};

// Runs `program` with `args` inside `dir` on the headless backend, standard
// error into dir/stderr.log (and `log`), standard output to /dev/null. The
// caller's TORVANE_ settings are dropped; `env` (NAME=value) comes on top.
Run RunHeadless(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& dir, const std::vector<std::string>& env = {});

// Occurrences of `what` in `text`.
int Count(const std::string& text, const std::string& what);

}  // namespace e2e
