#include "software/InstallTimes.h"

#include "common/LocalTime.h"
#include "linuxinfo/Text.h"

namespace dornaset {
namespace {

// A date text is "YYYY-MM-DD hh:mm:ss", cut at fixed positions. Anything
// shorter than the start of the seconds has no usable time at all.
constexpr std::size_t kShortestDateText = 17;

struct DateParts {
  int year, month, day, hour, minute, second;
};

DateParts Cut(std::string_view date) {
  auto part = [date](std::size_t at, std::size_t width) {
    // Plain digits, as every real log has them, read directly; anything else
    // (a sign, a blank, a short text) the way ParseInt reads it.
    if (at + width <= date.size()) {
      int value = 0;
      for (std::size_t i = at; i < at + width && value >= 0; ++i) {
        value = date[i] >= '0' && date[i] <= '9' ? value * 10 + (date[i] - '0') : -1;
      }
      if (value >= 0) return value;
    }
    return ParseInt(date.substr(at, width));
  };
  return {part(0, 4), part(5, 2), part(8, 2), part(11, 2), part(14, 2), part(17, 2)};
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// The requested local time read as if it were UTC, the way mktime reads it:
// the month carried into the year, every other field counting on as it is
// (a day 45 or an hour 25 simply runs into the next month or day).
std::int64_t ReadAsUtc(const DateParts& p) {
  static constexpr int kDaysBeforeMonth[2][12] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                                  {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
  const std::int64_t month = std::int64_t{p.month} - 1;
  const std::int64_t year = p.year + FloorDiv(month, 12);
  const std::int64_t monthInYear = month - 12 * FloorDiv(month, 12);
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const auto leapDaysBefore = [](std::int64_t y) {
    return FloorDiv(y - 1, 4) - FloorDiv(y - 1, 100) + FloorDiv(y - 1, 400);
  };
  const std::int64_t days = 365 * (year - 1970) + leapDaysBefore(year) - leapDaysBefore(1970) +
                            kDaysBeforeMonth[leap ? 1 : 0][monthInYear] + p.day - 1;
  return days * 86400 + std::int64_t{p.hour} * 3600 + std::int64_t{p.minute} * 60 + p.second;
}

}  // namespace

std::int64_t InstallTimes::Convert(std::size_t run, std::string_view date) {
  if (date.size() < kShortestDateText) return 0;
  const DateParts parts = Cut(date);
  const std::int64_t local = ReadAsUtc(parts);
  Known& known = known_[run];
  if (start_ && known.start == *start_ && known.time - local == *start_) return known.time;
  const std::int64_t time =
      LocalCalendarToTime(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second);
  if (time == -1) {
    start_.reset();
    return time;
  }
  if (start_) known = Known{*start_, time};
  start_ = time - local;
  return time;
}

}  // namespace dornaset
