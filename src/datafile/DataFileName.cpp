/*
 * Builds data-file names whose last fourteen digits before ".dat" are a local time stamp, and
 * moves such a name on by one second. NextDataFileName reads those digits back and asks the local
 * calendar for the following second. It falls back to a plain calendar successor whenever the
 * local answer fails or does not sort after the old digits. RenameToFreeDataFileName renames
 * without replacing, and steps to a later name only on EEXIST.
 */
#include "datafile/DataFileName.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

#include "common/LocalTime.h"

namespace dornaset {
namespace {

constexpr char kTimeFormat[] = "%Y%m%d%H%M%S";
constexpr std::size_t kTimeDigits = 14;
constexpr std::string_view kExtension = ".dat";

// The callers have already checked that every character is a digit; "07" gives 7.
int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// The plain calendar successor of the fourteen digits, as if every day had
// 86,400 seconds: what a clock that went back gets, so the name still moves on.
std::string CalendarSuccessor(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // A second of 60 is normalised by timegm into the next minute and beyond, e.g. 20211231235959
  // gives 20220101000000.
  tm.tm_sec = second + 1;
  const std::time_t t = ::timegm(&tm);
  std::tm next{};
  // An empty result makes NextDataFileName return empty.
  if (t == static_cast<std::time_t>(-1) || ::gmtime_r(&t, &next) == nullptr) return {};
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, kTimeFormat, &next);
  return std::string(text, n);
}

}  // namespace

std::string MakeDataFileName(std::int32_t typeCode, std::int64_t time) {
  const std::string stamp = FormatLocalTime(time, kTimeFormat);
  // A stamp that is not exactly fourteen characters, such as a five-digit year, gives no name at
  // all.
  if (stamp.size() != kTimeDigits) return {};
  char name[64];
  // E.g. type code 1 gives the prefix "KZ-0-01".
  std::snprintf(name, sizeof name, "KZ-%d-%02d%s.dat", 0, static_cast<int>(typeCode), stamp.c_str());
  return name;
}

std::string NextDataFileName(const std::string& name) {
  if (name.size() < kTimeDigits + kExtension.size() ||
      std::string_view(name).substr(name.size() - kExtension.size()) != kExtension) {
    return {};
  }
  // For "KZ-0-1220210304050607.dat" (25 characters), at = 25 - 4 - 14 = 7.
  const std::size_t at = name.size() - kExtension.size() - kTimeDigits;
  const std::string_view digits = std::string_view(name).substr(at, kTimeDigits);
  for (const char c : digits) {
    if (c < '0' || c > '9') return {};
  }
  const int year = Number(digits.substr(0, 4));
  const int month = Number(digits.substr(4, 2));
  const int day = Number(digits.substr(6, 2));
  const int hour = Number(digits.substr(8, 2));
  const int minute = Number(digits.substr(10, 2));
  const int second = Number(digits.substr(12, 2));

  // The next second on the local clock: a second after the last one of a
  // skipped hour is the first one after the gap.
  std::string stamp;
  const std::int64_t time = LocalCalendarToTime(year, month, day, hour, minute, second + 1);
  if (time != -1) stamp = FormatLocalTime(time, kTimeFormat);
  // Both stamps have fourteen digits, so string order equals time order; this catches a local
  // second that goes back in the repeated hour.
  if (stamp.size() != kTimeDigits || std::string_view(stamp) <= digits) {
    stamp = CalendarSuccessor(year, month, day, hour, minute, second);
  }
  // Past year 9999 the stamp has fifteen digits and the name ends here.
  if (stamp.size() != kTimeDigits || std::string_view(stamp) <= digits) return {};
  return name.substr(0, at) + stamp + std::string(kExtension);
}

bool RenameToFreeDataFileName(int dirFd, const std::string& from, std::string& name, int laterSeconds, os::Error* why) {
  std::string candidate = name;
  for (int later = 0;; ++later) {
    os::Error error;
    if (os::RenameNoReplace(dirFd, from, candidate, &error)) {
      name = candidate;
      return true;
    }
    // A laterSeconds of 0 tries only the given name; any error other than EEXIST stops at once.
    std::string next = error.code == EEXIST && later < laterSeconds ? NextDataFileName(candidate) : std::string();
    if (next.empty()) {
      // The error kept is the last rename's, so it is EEXIST when the names ran out.
      if (why != nullptr) *why = error;
      return false;
    }
    candidate = std::move(next);
  }
}

}  // namespace dornaset
