#pragma once

#include <cstdint>
#include <functional>

namespace dornaset {

/// Seconds since 1970-01-01 00:00 UTC. Every place that stamps a time (the
/// collection times, file names, the hour folder, log records) asks here, so
/// tests can pin the clock.
std::int64_t Now();

/// Replaces the clock until called again; an empty function restores the
/// system clock. For tests and reproducible runs only.
void SetClock(std::function<std::int64_t()> clock);

}  // namespace dornaset
