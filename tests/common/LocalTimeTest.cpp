/*
 * Checks the local-time helpers under fixed zones set by ScopedTimeZone, the clock that can be
 * pinned, and lookups in KeyValueMap.
 */
#include "common/LocalTime.h"

#include <gtest/gtest.h>

#include "common/Clock.h"
#include "common/KeyValueMap.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

using test::ScopedTimeZone;

TEST(LocalTime, FormatsInTheZoneOfThisComputer) {
  ScopedTimeZone tz("Asia/Tokyo");
  // Epoch 0 in Tokyo, which is UTC+9, is 09:00 on the first day of 1970.
  EXPECT_EQ(FormatLocalTime(0, "%Y%m%d%H%M%S"), "19700101090000");
  // 2026-12-07 14:05:09 JST is shown on the 12-hour clock without a marker.
  EXPECT_EQ(FormatLocalTime(1796619909, "%d-%m-%Y %I:%M:%S"), "07-12-2026 02:05:09");
}

TEST(LocalTime, CalendarToTimeNormalisesAndFollowsDaylightSaving) {
  {
    ScopedTimeZone tz("Asia/Tokyo");
    // 05:06:07 JST is 20:06:07 UTC on the previous day, and the expected value is that UTC
    // instant.
    EXPECT_EQ(LocalCalendarToTime(2021, 3, 4, 5, 6, 7), 1614801967);
    // Month 13 is January of the next year.
    EXPECT_EQ(LocalCalendarToTime(2020, 13, 1, 0, 0, 0), LocalCalendarToTime(2021, 1, 1, 0, 0, 0));
  }
  {
    ScopedTimeZone tz("Europe/Berlin");
    // Summer time: 2021-07-01 12:00 CEST is 10:00 UTC.
    EXPECT_EQ(LocalCalendarToTime(2021, 7, 1, 12, 0, 0), 1625133600);
    // Winter: 2021-01-01 12:00 CET is 11:00 UTC.
    EXPECT_EQ(LocalCalendarToTime(2021, 1, 1, 12, 0, 0), 1609498800);
  }
}

TEST(LocalTime, YearOfTimesBeyondTheCalendarIsUnknown) {
  ScopedTimeZone tz("UTC");
  EXPECT_EQ(LocalYear(0), 1970);
  // INT64_MAX seconds is beyond any year the calendar can hold, so the result is no year rather
  // than a wrong one.
  EXPECT_EQ(LocalYear(INT64_MAX), std::nullopt);
}

TEST(Clock, CanBePinnedAndReleased) {
  {
    test::ScopedClock clock(1234);
    EXPECT_EQ(Now(), 1234);
  }
  // After the pinned clock leaves scope, Now returns the real time again.
  EXPECT_GT(Now(), 1700000000);
}

TEST(KeyValueMap, LookupOfAMissingKeyIsEmptyAndInsertsNothing) {
  KeyValueMap map{{"UUID", "x"}};
  EXPECT_EQ(Lookup(map, "UUID"), "x");
  // Keys are case sensitive, and a miss returns empty without adding an entry, so the size stays
  // 1.
  EXPECT_EQ(Lookup(map, "uuid"), "");
  EXPECT_EQ(map.size(), 1u);
  EXPECT_TRUE(EmptyMap().empty());
}

}  // namespace
}  // namespace dornaset
