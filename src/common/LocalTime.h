#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dornaset {

/// Formats `time` as local time of this computer with strftime `format`.
/// Empty text when the time has no local calendar form or the result does not
/// fit in `capacity` bytes (terminator included), as strftime would leave it.
std::string FormatLocalTime(std::int64_t time, const char* format, std::size_t capacity = 80);

/// Converts a local calendar time like mktime with tm_isdst = -1 (year and
/// month as people write them; fields out of range are normalised).
/// -1 when the conversion fails, as mktime reports it.
std::int64_t LocalCalendarToTime(int year, int month, int day, int hour, int minute, int second);

/// The local calendar year of `time`, or nothing when it has none.
std::optional<long long> LocalYear(std::int64_t time);

/// Programs call this first: with TZ unset the C library looks at
/// /etc/localtime anew (a stat call) on every local-time conversion, one per
/// package of a large install log. Naming that same file in TZ keeps the very
/// same zone (an absent file means UTC either way) and has it read once.
void NameTheDefaultZone();

}  // namespace dornaset
