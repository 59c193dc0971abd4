#pragma once

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"

namespace dornaset::test {

inline const std::string kCli = std::string(DORNASET_BIN_DIR) + "/dornaset-cli";
inline const boost::filesystem::path kSamples = DORNASET_SAMPLES_DIR;

inline ProcessResult Cli(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  args.insert(args.begin(), kCli);
  return RunProcess(args, env);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

/// The encryption step's four trace lines of a data file that was made.
inline bool IsTraceLine(const std::string& line) {
  for (const char* trace :
       {"A hash object has been created. ", "The password has been added to the hash. ",
        "An encryption key is derived from the password hash. ", "Memory has been allocated for the buffer. "}) {
    if (line == trace) return true;
  }
  return false;
}

/// `text` without the encryption's trace lines. The encryption still prints
/// them on standard output itself; the program cannot yet send them to
/// --verbose alone (see the disabled trace test).
inline std::string WithoutTraceLines(const std::string& text) {
  std::string kept;
  for (const std::string& line : Lines(text)) {
    if (!IsTraceLine(line)) kept += line + '\n';
  }
  return kept;
}

/// The "KZ" files of a folder, sorted.
inline std::vector<boost::filesystem::path> DataFiles(const boost::filesystem::path& folder) {
  std::vector<boost::filesystem::path> files;
  for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("KZ", 0) == 0) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

/// Copies a sample folder to `target`.
inline void CopySample(const std::string& sample, const boost::filesystem::path& target) {
  boost::filesystem::create_directories(target);
  for (const auto& entry : boost::filesystem::directory_iterator(kSamples / sample)) {
    boost::filesystem::copy_file(entry.path(), target / entry.path().filename());
  }
}

/// Runs python3 with `script` on `file` and returns its standard output.
inline ProcessResult Python(const std::string& script, const boost::filesystem::path& file) {
  return RunProcess({"/usr/bin/python3", "-c", script, file.string()});
}

}  // namespace dornaset::test
