#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/Cli.h"
#include "common/Clock.h"
#include "common/LocalTime.h"
#include "os/Os.h"

namespace {

// A reproducibility aid for benchmarks and comparisons: with
// DORNASET_FIXED_TIME=<seconds since 1970-01-01 00:00 UTC> every time stamp of
// the run (collection times, data file names, log records, the hour folder)
// is that instant, so two runs over the same folder write the same bytes.
// False when the variable is set but holds no such number.
bool PinClockFromEnvironment() {
  const char* text = std::getenv("DORNASET_FIXED_TIME");
  if (text == nullptr || *text == '\0') return true;
  std::int64_t seconds = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, seconds);
  if (error != std::errc() || stop != end) {
    std::cerr << "dornaset-cli: DORNASET_FIXED_TIME is not a number of seconds: " << text << '\n';
    return false;
  }
  dornaset::SetClock([seconds] { return seconds; });
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: no temporary file may outlive a signal, and a file-size
  // limit must fail a write instead of ending the process.
  dornaset::os::InstallSignalCleanup();
  dornaset::NameTheDefaultZone();
  if (!PinClockFromEnvironment()) return dornaset::kExitInputError;
  return dornaset::RunCli(argc, argv, std::cout, std::cerr);
}
