#pragma once

#include <cstdint>
#include <string>

#include "os/Os.h"

namespace dornaset {

/// "KZ-0-<type code, two digits><local time %Y%m%d%H%M%S>.dat", e.g.
/// "KZ-0-1220210304050607.dat" for the hardware file at 2021-03-04 05:06:07.
/// Empty when `time` has no local calendar form of four-digit years.
std::string MakeDataFileName(std::int32_t typeCode, std::int64_t time);

/// The name a data file takes when `name` is already taken: the same name
/// with its fourteen time digits one second later in local time, carried over
/// into the minute, hour, day, month and year (a skipped hour of a clock
/// change is skipped). The result always sorts after `name`, so trying
/// successors in turn never comes back to a name tried before, even in the
/// hour that repeats when the clock goes back. Empty when `name` does not end
/// in fourteen digits and ".dat", or when the next second would pass the year
/// 9999.
std::string NextDataFileName(const std::string& name);

/// Gives the file `from` inside the folder `dirFd` the data-file name `name`
/// or, while that is taken, the name of the next second (NextDataFileName),
/// trying at most `laterSeconds` later names; no existing file is ever
/// replaced. True with `name` set to the name given. False with `why`: code
/// EEXIST when every name tried was taken (or there was no later one), else
/// the failed rename's cause.
[[nodiscard]] bool RenameToFreeDataFileName(int dirFd, const std::string& from, std::string& name, int laterSeconds,
                                            os::Error* why);

}  // namespace dornaset
