#include "software/InstallTimes.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/LocalTime.h"
#include "linuxinfo/Text.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

using test::ScopedTimeZone;

// Every text converted on its own, in order: what the converter must give.
std::vector<std::int64_t> OneByOne(const std::vector<std::string>& dates) {
  std::vector<std::int64_t> times;
  for (const std::string& date : dates) {
    if (date.size() < 17) {
      times.push_back(0);
      continue;
    }
    const std::string_view d = date;
    times.push_back(LocalCalendarToTime(ParseInt(d.substr(0, 4)), ParseInt(d.substr(5, 2)), ParseInt(d.substr(8, 2)),
                                        ParseInt(d.substr(11, 2)), ParseInt(d.substr(14, 2)),
                                        ParseInt(d.substr(17, 2))));
  }
  return times;
}

// One run per distinct text, wherever it comes again: the most reuse the
// converter could ever be offered.
std::vector<std::int64_t> Converted(const std::vector<std::string>& dates) {
  std::map<std::string, std::size_t> runs;
  for (const std::string& date : dates) runs.try_emplace(date, runs.size());
  InstallTimes converter(runs.size());
  std::vector<std::int64_t> times;
  for (const std::string& date : dates) times.push_back(converter.Convert(runs.at(date), date));
  return times;
}

// The C library's answer for a local time that occurs twice depends on its
// previous conversion; both readings start from the same one.
void SameHistory() { (void)LocalCalendarToTime(2021, 7, 1, 12, 0, 0); }

// Where the readings first part, with the texts that led there.
std::string FirstDifference(const std::vector<std::string>& dates, const std::vector<std::int64_t>& actual,
                            const std::vector<std::int64_t>& expected) {
  for (std::size_t i = 0; i < dates.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    std::string where = "at " + std::to_string(i) + ": " + dates[i] + " gives " + std::to_string(actual[i]) +
                        " instead of " + std::to_string(expected[i]) + "; before it:";
    for (std::size_t j = i > 3 ? i - 3 : 0; j < i; ++j) where += " " + dates[j] + "=" + std::to_string(expected[j]);
    return where;
  }
  return "no difference";
}

void ExpectSameAsOneByOne(const std::vector<std::string>& dates, const std::string& what) {
  SameHistory();
  const std::vector<std::int64_t> expected = OneByOne(dates);
  SameHistory();
  const std::vector<std::int64_t> actual = Converted(dates);
  EXPECT_EQ(actual, expected) << what << ", " << FirstDifference(dates, actual, expected);
}

TEST(InstallTimes, EdgeSequencesGiveWhatConvertingEachTextGives) {
  const std::vector<std::vector<std::string>> sequences = {
      // The doubled hour after summer, after winter, twice in a row.
      {"2021-10-31 02:30:00", "2021-10-31 02:30:00", "2021-12-01 12:00:00", "2021-10-31 02:30:00",
       "2021-07-01 12:00:00", "2021-10-31 02:30:00"},
      // The skipped hour, around a winter date.
      {"2021-03-28 02:30:00", "2021-12-01 12:00:00", "2021-03-28 02:30:00", "2021-03-28 02:30:00"},
      // Fields out of range or not plain digits, and texts too short.
      {"2021-13-45 25:61:99", "2021-00-00 00:00:00", "2022-01-14 01:01:39", "2021-13-45 25:61:99", "short",
       "2021-05-01 10:00:-5", "+021-05-01 10:00:00", "2021- 5-01 10: 0:00", "2021-05-01 10:00:7", "short"},
      // -1 as a real answer in Tokyo, nine hours before the epoch.
      {"1970-01-01 08:59:59", "2021-10-31 02:30:00", "1970-01-01 08:59:59", "2021-10-31 02:30:00"},
  };
  for (const char* zone : {"Europe/Berlin", "Asia/Tokyo", "UTC"}) {
    ScopedTimeZone scoped(zone);
    for (const std::vector<std::string>& dates : sequences) ExpectSameAsOneByOne(dates, zone);
  }
}

// Long random sequences over a few texts around each zone's changes of the
// clocks, so every text comes again after every kind of predecessor.
TEST(InstallTimes, RandomSequencesGiveWhatConvertingEachTextGives) {
  struct Zone {
    const char* name;
    std::vector<std::string> dates;
  };
  const std::vector<Zone> zones = {
      {"Europe/Berlin",
       {"2021-10-31 02:30:00", "2021-10-31 02:00:00", "2021-10-31 02:59:59", "2021-03-28 02:30:00",
        "2021-07-01 12:00:00", "2021-12-01 12:00:00", "2021-10-31 01:59:59", "2021-10-31 03:00:00"}},
      {"Australia/Lord_Howe",  // half an hour
       {"2021-04-04 01:45:00", "2021-04-04 01:30:00", "2021-10-03 02:15:00", "2021-01-10 12:00:00",
        "2021-06-10 12:00:00"}},
      {"America/New_York",
       {"2021-11-07 01:30:00", "2021-03-14 02:30:00", "2021-07-04 09:00:00", "2021-12-24 18:00:00"}},
      {"Asia/Tokyo", {"1970-01-01 08:59:59", "1970-01-01 09:00:00", "1951-09-08 00:30:00", "2023-05-01 11:00:17"}},
  };
  std::mt19937 random(11);
  for (const Zone& zone : zones) {
    ScopedTimeZone scoped(zone.name);
    for (int round = 0; round < 20; ++round) {
      std::vector<std::string> dates;
      for (int i = 0; i < 300; ++i) {
        std::string date = zone.dates[random() % zone.dates.size()];
        if (random() % 8 == 0) date[18] = static_cast<char>('0' + random() % 10);
        dates.push_back(date);
      }
      ExpectSameAsOneByOne(dates, std::string(zone.name) + " round " + std::to_string(round));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace dornaset
