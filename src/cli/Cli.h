#pragma once

#include <iosfwd>

namespace dornaset {

/// Exit codes of dornaset-cli.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,      // a stage of a job failed, or a file could not be decoded
  kExitInputError = 2,  // bad command line, no Linux information, no output folder
};

/// The headless program: `run` drives the same job as the dialog's start
/// command, `decode` prints a data file as JSON, `help` and `--help` explain
/// them, `--version` names the version. Messages go to `out`, errors to
/// `err`; a usage error is one line starting "dornaset-cli: ".
int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace dornaset
