#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

#include "datafile/Kz20Reader.h"
#include "support/Process.h"

namespace dornaset::test {

/// How one run of dornaset-cli is set up beyond its arguments.
struct CliSetup {
  std::vector<std::string> env;  // "NAME=value"; an empty value unsets NAME
  long fileSizeLimit = -1;       // RLIMIT_FSIZE in bytes (SIGXFSZ ignored); -1: none
  bool permissiveUmask = false;  // umask 0 instead of the test's own
  int timeoutSeconds = 120;      // the job is killed after this; it then reports exit code -1
};

/// Runs dornaset-cli with `args` in a child process, standard input from
/// /dev/null. A job that does not finish in time is killed, so a hang fails
/// the test instead of holding it.
ProcessResult RunCli(const std::vector<std::string>& args, const CliSetup& setup = {});

/// The files whose names start with "KZ" in `folder`, sorted by name.
std::vector<boost::filesystem::path> DataFiles(const boost::filesystem::path& folder);

/// The names of every entry of `folder`, sorted.
std::vector<std::string> Entries(const boost::filesystem::path& folder);

/// Decrypts and decodes a data file; DataFileError when it is not a complete one.
DecodedDataFile DecodeFile(const boost::filesystem::path& file);

/// Every field of the decoded file but the collection times, as text.
std::string Describe(const DecodedDataFile& file);

}  // namespace dornaset::test
