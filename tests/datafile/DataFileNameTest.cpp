#include "datafile/DataFileName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace dornaset {
namespace {

TEST(MakeDataFileName, TypeCodeInTwoDigitsAndLocalTime) {
  const test::ScopedTimeZone tokyo("Asia/Tokyo");
  EXPECT_EQ(MakeDataFileName(12, 1614801967), "KZ-0-1220210304050607.dat");
  EXPECT_EQ(MakeDataFileName(1, 1614801967), "KZ-0-0120210304050607.dat");
  const test::ScopedTimeZone utc("UTC");
  EXPECT_EQ(MakeDataFileName(1, 1614801967), "KZ-0-0120210303200607.dat");
}

TEST(NextDataFileName, CarriesIntoEveryFieldOfTheLocalClock) {
  struct Case {
    const char* zone;
    const char* name;
    const char* next;
  };
  const std::vector<Case> cases = {
      {"Asia/Tokyo", "KZ-0-1220210304050607.dat", "KZ-0-1220210304050608.dat"},
      {"Asia/Tokyo", "KZ-0-0120210304050659.dat", "KZ-0-0120210304050700.dat"},
      {"Asia/Tokyo", "KZ-0-0120210304055959.dat", "KZ-0-0120210304060000.dat"},
      {"Asia/Tokyo", "KZ-0-0120210304235959.dat", "KZ-0-0120210305000000.dat"},
      {"Asia/Tokyo", "KZ-0-0120210228235959.dat", "KZ-0-0120210301000000.dat"},
      {"Asia/Tokyo", "KZ-0-0120200228235959.dat", "KZ-0-0120200229000000.dat"},
      {"Asia/Tokyo", "KZ-0-0120200229235959.dat", "KZ-0-0120200301000000.dat"},
      {"Asia/Tokyo", "KZ-0-0120210430235959.dat", "KZ-0-0120210501000000.dat"},
      {"Asia/Tokyo", "KZ-0-1220211231235959.dat", "KZ-0-1220220101000000.dat"},
      // The hour the clock skips in spring is skipped.
      {"America/New_York", "KZ-0-1220210314015959.dat", "KZ-0-1220210314030000.dat"},
      // The hour that repeats in autumn: the name still moves forward.
      {"America/New_York", "KZ-0-1220211107015959.dat", "KZ-0-1220211107020000.dat"},
      {"America/New_York", "KZ-0-1220211107013000.dat", "KZ-0-1220211107013001.dat"},
      // A name of no local time (in the skipped hour) moves on as well.
      {"America/New_York", "KZ-0-1220210314023000.dat", "KZ-0-1220210314033001.dat"},
      // Any name that ends in the fourteen digits, as the server lists them.
      {"UTC", "KZ-3-0719991231235959.dat", "KZ-3-0720000101000000.dat"},
  };
  for (const Case& c : cases) {
    const test::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(NextDataFileName(c.name), c.next) << c.zone << " " << c.name;
  }
}

TEST(NextDataFileName, NamesWithoutATimeOrPastTheLastYearHaveNoNext) {
  const test::ScopedTimeZone tokyo("Asia/Tokyo");
  for (const char* name : {"", ".dat", "KZ-0-12.dat", "KZ-0-1220210304.dat", "KZ-0-12202103040506x7.dat",
                           "KZ-0-1220210304050607.txt", "KZ-0-1220210304050607", "KZ-0-1299991231235959.dat"}) {
    EXPECT_EQ(NextDataFileName(name), "") << name;
  }
}

// Trying successors in turn always ends: each sorts after the one before.
TEST(NextDataFileName, SuccessorsOnlyEverGrow) {
  const test::ScopedTimeZone zone("America/New_York");
  std::string name = "KZ-0-1220211107005950.dat";
  for (int i = 0; i < 2 * 3600 + 100; ++i) {
    const std::string next = NextDataFileName(name);
    ASSERT_GT(next, name);
    name = next;
  }
}

}  // namespace
}  // namespace dornaset
