#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace dornaset {

/// `dornaset-cli collect`: gathers the Linux information folders of remote
/// machines over ssh into OUTPUT/<host>/ and prints a summary, one line per
/// host. `args` are the words after "collect". Returns kExitOk when every
/// host is done, kExitFailed when any failed, kExitInputError for a bad
/// command line.
int RunCollectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dornaset
