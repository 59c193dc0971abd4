#pragma once

#include <string>
#include <vector>

namespace dornaset::test {

struct ProcessResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

/// Runs `argv` (argv[0] a path) with `env` added to this process's
/// environment ("NAME=value"; an empty value unsets NAME), stdin from
/// /dev/null, and collects its output.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace dornaset::test
