/*
 * Keeps one process-wide clock that can be replaced: Now calls the installed function when one is
 * set, else std::time; SetClock swaps it.
 */
#include "common/Clock.h"

#include <ctime>
#include <utility>

namespace dornaset {
namespace {

std::function<std::int64_t()>& InstalledClock() {
  // A function-local static is built on first use, before any caller reads it.
  static std::function<std::int64_t()> clock;
  return clock;
}

}  // namespace

std::int64_t Now() {
  const auto& clock = InstalledClock();
  if (clock) return clock();
  return static_cast<std::int64_t>(std::time(nullptr));
}

void SetClock(std::function<std::int64_t()> clock) { InstalledClock() = std::move(clock); }

}  // namespace dornaset
