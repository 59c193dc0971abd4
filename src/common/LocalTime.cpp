#include "common/LocalTime.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

namespace dornaset {
namespace {

bool ToLocal(std::int64_t time, std::tm& out) {
  if (time < std::numeric_limits<std::time_t>::min() || time > std::numeric_limits<std::time_t>::max()) {
    return false;
  }
  const std::time_t t = static_cast<std::time_t>(time);
  return localtime_r(&t, &out) != nullptr;
}

}  // namespace

std::string FormatLocalTime(std::int64_t time, const char* format, std::size_t capacity) {
  std::tm tm{};
  if (!ToLocal(time, tm) || capacity == 0) return {};
  std::vector<char> buffer(capacity);
  const std::size_t n = std::strftime(buffer.data(), buffer.size(), format, &tm);
  return std::string(buffer.data(), n);
}

std::int64_t LocalCalendarToTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // tm_year counts from 1900; a year near INT_MIN cannot be expressed and fails like mktime would.
  if (year < std::numeric_limits<int>::min() + 1900) return -1;
  tm.tm_year = year - 1900;
  // tm_mon is month - 1; INT_MIN as month cannot be shifted, and mktime would fail on it anyway.
  if (month == std::numeric_limits<int>::min()) return -1;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

std::optional<long long> LocalYear(std::int64_t time) {
  std::tm tm{};
  if (!ToLocal(time, tm)) return std::nullopt;
  return static_cast<long long>(tm.tm_year) + 1900;
}

void NameTheDefaultZone() {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace dornaset
