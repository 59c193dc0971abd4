// The install-log join is built for large folders (a flat key table, date
// texts kept in place, one conversion per run of equal date texts). These
// tests hold it to the plain reading it replaces: a byte-wise ordered map of
// every install line's key to its last date text, then every "app" line in
// order, each date text converted as it comes.
#include <gtest/gtest.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/LocalTime.h"
#include "datafile/Kz20Reader.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"
#include "software/CSWInfoManager.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::ReadFileBytes;
using test::ScopedTimeZone;
using test::TempDir;
using namespace std::string_literals;

std::vector<SoftwareInfo> PlainJoin(const fs::path& folder) {
  std::map<std::string, std::string> lastInstall;
  std::string line;
  LineReader log(folder / "app_install");
  while (log.Next(line)) {
    const std::size_t at = line.find(" install ");
    if (at != std::string::npos) lastInstall[line.substr(at + 9)] = line.substr(0, at);
  }
  std::vector<SoftwareInfo> list;
  LineReader packages(folder / "app");
  while (packages.Next(line)) {
    std::vector<std::string> fields;
    boost::algorithm::split(fields, line, boost::algorithm::is_any_of(" "), boost::algorithm::token_compress_on);
    SoftwareInfo info;
    if (fields.size() > 0) info.name = fields[0];
    if (fields.size() > 1) info.version = fields[1];
    if (fields.size() > 2) {
      const auto found = lastInstall.find(fields[2]);
      if (found != lastInstall.end() && found->second.size() >= 17) {
        const std::string_view d = found->second;
        info.installTime =
            LocalCalendarToTime(ParseInt(d.substr(0, 4)), ParseInt(d.substr(5, 2)), ParseInt(d.substr(8, 2)),
                                ParseInt(d.substr(11, 2)), ParseInt(d.substr(14, 2)), ParseInt(d.substr(17, 2)));
      }
    }
    list.push_back(std::move(info));
  }
  return list;
}

std::string Describe(const std::vector<SoftwareInfo>& list) {
  std::ostringstream out;
  for (const SoftwareInfo& s : list) out << '[' << s.name << '|' << s.version << '|' << s.installTime << "]\n";
  return out.str();
}

// The C library's conversion of a local time that occurs twice depends on
// its previous conversion; both readings start from the same one.
void SameConversionHistory() { (void)LocalCalendarToTime(2021, 7, 1, 12, 0, 0); }

void ExpectSameAsPlainJoin(const fs::path& folder, const std::string& what) {
  SameConversionHistory();
  const std::vector<SoftwareInfo> expected = PlainJoin(folder);
  SameConversionHistory();
  std::vector<SoftwareInfo> actual;
  CSWInfoManager manager(folder, folder, nullptr);
  manager.CollectPackagesWithInstallLog(actual);
  EXPECT_EQ(Describe(actual), Describe(expected)) << what;
}

TEST(InstallLogJoin, EdgeCasesGiveWhatThePlainJoinGives) {
  ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    const char* what;
    std::string app;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"the last line of a key wins, whatever its date", "a 1 a:amd64\nb 2 b:all\n",
       "2021-05-01 10:00:00 install a:amd64\n2020-01-01 09:00:00 install a:amd64\n2021-06-01 08:00:00 install b:all\n"},
      {"a key missing from the log, a removed package, a package listed twice",
       "a 1 a:amd64\nc 3 c:amd64\na 1 a:amd64\n",
       "2021-05-01 10:00:00 install gone:amd64\n2021-05-02 10:00:00 install a:amd64\n"},
      {"short lines and an empty key on both sides", "\nonly\nname version\nname version \n a b c\n",
       "2021-05-01 10:00:00 install \n2021-05-03 10:00:00 install c\n"},
      {"lines without the word between two spaces, and CRLF", "a 1 a:amd64\r\nb 2 b:amd64\r\n",
       "2021-05-01 10:00:00 installa:amd64\n2021-05-01 10:00:00  install a:amd64\r\n"
       "2021-05-01 startup archives install\n2021-05-02 10:00:00 install b:amd64 \n"},
      {"the first install word splits, even when the key holds another",
       "a 1 k2\nb 1 k3\nc 1 k4\nd 1 install\ne 1  install k2\n",
       "2021-05-01 10:00:00 install  install k2\n install install k3\ninstall k4\n2021-05-01 10:00:00 install install\n"
       "2021-05-01 10:00:00 install  install k2\n"},
      {"date texts of every length around the cut positions", "a 1 k16\nb 1 k17\nc 1 k18\nd 1 k19\ne 1 kx\nf 1 klong\n",
       "2021-05-01 10:00: install k16\n2021-05-01 10:00:0 install k17\n2021-05-01 10:00:07 install k18\n"
       "2021-05-01 10:00:5 install k19\nxxxxxxxxxxxxxxxxxxx install kx\n"
       "2021-05-01 10:00:07 and then some install klong\n"},
      {"keys with odd bytes", "a 1 k\xff\nb 1 k\0z\nc 1 k\tz\n"s,
       "2021-05-01 10:00:00 install k\xff\n2021-05-02 10:00:00 install k\0z\n"
       "2021-05-03 10:00:00 install k\tz\n"s},
      {"the hour the clocks go back, between summer and winter dates, repeated and alone",
       "s 1 summer\na 1 amb\nb 1 amb\nw 1 winter\nc 1 amb\nd 1 amb2\nw2 1 winter\ne 1 amb2\n",
       "2021-07-01 12:00:00 install summer\n2021-10-31 02:30:00 install amb\n2021-12-01 12:00:00 install winter\n"
       "2021-10-31 02:45:00 install amb2\n"},
      {"fields that are not plain digits", "a 1 k1\nb 1 k2\nc 1 k3\nd 1 k4\ne 1 k5\n",
       "+021-05-01 10:00:00 install k1\n2021- 5-01 10: 0:00 install k2\n2021-0x-01 1a:00:-5 install k3\n"
       "-999-05-01 10:00:00 install k4\n2021-05-01 10:00:7 install k5\n"},
      {"the gap when the clocks go forward, and out-of-range fields", "g 1 gap\nw 1 winter\nh 1 gap\nn 1 norm\n",
       "2021-03-28 02:30:00 install gap\n2021-12-01 12:00:00 install winter\n2021-13-45 25:61:61 install norm\n"},
      {"no log lines at all", "a 1 a:amd64\n", ""},
      {"no packages at all", "", "2021-05-01 10:00:00 install a:amd64\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("app", c.app);
    dir.Write("app_install", c.log);
    ExpectSameAsPlainJoin(dir.path(), c.what);
  }
}

// Random folders: few distinct keys, so repeats, removed packages and
// duplicates are common, and dates that fall often on the changes of the
// clocks; one large folder makes the key table grow several times.
TEST(InstallLogJoin, RandomFoldersGiveWhatThePlainJoinGives) {
  ScopedTimeZone zone("Europe/Berlin");
  std::mt19937 random(77);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> dates = {"2021-10-31 02:30:00", "2021-10-31 02:30:00", "2021-03-28 02:30:00",
                                          "2021-07-01 12:00:00", "2021-12-01 12:00:00", "2020-02-29 23:59:59",
                                          "2021-10-31 01:59:59", "2021-10-31 03:00:00", "1969-12-31 23:59:59",
                                          "2021-10-31 02:00:00"};
  for (int round = 0; round < 60; ++round) {
    const bool large = round == 0;
    const int keys = large ? 5000 : 1 + pick(12);
    std::string app;
    for (int i = 0, n = large ? 6000 : pick(16); i < n; ++i) {
      app += "p" + std::to_string(i) + (pick(4) == 0 ? "  " : " ") + "1.0" + " k" + std::to_string(pick(keys));
      app += pick(10) == 0 ? " extra\n" : "\n";
    }
    std::string log;
    for (int i = 0, n = large ? 20000 : pick(40); i < n; ++i) {
      std::string date = dates[static_cast<std::size_t>(pick(static_cast<int>(dates.size())))];
      if (pick(5) == 0) date[18] = static_cast<char>('0' + pick(10));
      if (pick(25) == 0) date.resize(static_cast<std::size_t>(pick(20)));
      if (pick(25) == 0) date += " and more than a date";
      log += date + (pick(30) == 0 ? " installed k" : " install k") + std::to_string(pick(keys + 2)) + "\n";
    }
    TempDir dir;
    dir.Write("app", app);
    dir.Write("app_install", log);
    ExpectSameAsPlainJoin(dir.path(), "round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

// An install log this long is read in two pieces at once: the collection
// reads a piece of at least 1 MiB on a thread of its own.
constexpr std::size_t kTwoPieceLog = 2 * 1024 * 1024 + 300 * 1024;

// Log lines for keys no package has, up to `size` bytes of log in all: the
// bulk of a real log, packages removed long ago.
void FillLog(std::string& log, std::size_t size) {
  for (std::size_t i = 0; log.size() + 64 < size; ++i) {
    log += (i % 7 == 0 ? "2019-02-03 04:05:06 status installed removed:" : "2019-02-03 04:05:06 install removed:") +
           std::to_string(i % 97) + "\n";
  }
}

// A log of kTwoPieceLog bytes: `first` at its start, `atCut` around its
// middle (where the two pieces meet, for a text of many short lines) and
// `last` at its end.
std::string TwoPieceLog(const std::string& first, const std::string& atCut, const std::string& last) {
  std::string log = first;
  FillLog(log, kTwoPieceLog / 2 - atCut.size() / 2);
  log += atCut;
  FillLog(log, kTwoPieceLog - last.size());
  return log + last;
}

// Every way the collection reads a folder with an install log gives what the
// plain join gives: on its own, started early, and within Run, where the
// times are converted while the file is written (the file decodes to them).
void ExpectEveryReadingAsThePlainJoin(const fs::path& folder, const std::string& what) {
  SameConversionHistory();
  const std::vector<SoftwareInfo> expected = PlainJoin(folder);
  {
    SameConversionHistory();
    std::vector<SoftwareInfo> list;
    CSWInfoManager manager(folder, folder, nullptr);
    manager.CollectPackagesWithInstallLog(list);
    EXPECT_EQ(Describe(list), Describe(expected)) << what << ", joined alone";
  }
  {
    SameConversionHistory();
    CSWInfoManager manager(folder, folder, nullptr);
    manager.Collect();
    EXPECT_EQ(Describe(manager.Software()), Describe(expected)) << what << ", collected";
  }
  {
    SameConversionHistory();
    CSWInfoManager manager(folder, folder, nullptr);
    manager.StartReading();
    manager.Collect();
    EXPECT_EQ(Describe(manager.Software()), Describe(expected)) << what << ", read early, then collected";
  }
  {
    TempDir output;
    InventoryRecord record;
    record.machines.emplace_back().hostName = "h";
    SameConversionHistory();
    CSWInfoManager manager(folder, output.path(), &record);
    manager.StartReading();
    testing::internal::CaptureStdout();
    const bool made = manager.Run();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(made) << what << ": " << manager.FailureReason();
    EXPECT_EQ(Describe(manager.Software()), Describe(expected)) << what << ", within Run";
    // The file holds the low 32 bits of each time.
    std::vector<SoftwareInfo> inFile = expected;
    for (SoftwareInfo& s : inFile) s.installTime = static_cast<std::uint32_t>(s.installTime);
    const DecodedDataFile file = DecodeEncryptedDataFile(ReadFileBytes(output.path() / manager.FileName()));
    EXPECT_EQ(Describe(file.software), Describe(inFile)) << what << ", in the file Run wrote";
  }
}

// Where a key's events lie in the two pieces of a long log decides nothing:
// its last event wins, as when the log is read in one.
TEST(InstallLogJoin, ALogReadInTwoPiecesGivesWhatThePlainJoinGives) {
  ScopedTimeZone zone("Europe/Berlin");
  std::string app =
      "later 1 later\nfirstonly 1 firstonly\nsecondonly 1 secondonly\nearlier 1 earlier\nspoilt 1 spoilt\n"
      "nowhere 1 nowhere\n";
  // A run of one date text that the cut divides, its keys in the package
  // list in another order than in the log.
  std::string atCut;
  for (int i = 0; i < 400; ++i) atCut += "2021-05-01 10:00:00 install run" + std::to_string(i) + "\n";
  for (int i = 399; i >= 0; i -= 3) app += "r" + std::to_string(i) + " 1 run" + std::to_string(i) + "\n";
  const std::string first =
      "2021-01-01 10:00:00 install later\n2021-01-02 10:00:00 install firstonly\n"
      "2021-01-03 10:00:00 install firstonly\n2021-06-01 10:00:00 install earlier\n"
      "2021-01-04 10:00:00 install spoilt\n";
  const std::string last =
      "2021-03-01 10:00:00 install later\n2021-03-02 10:00:00 install secondonly\n"
      "2020-01-01 10:00:00 install earlier\n2021-03 install spoilt\n";
  TempDir dir;
  dir.Write("app", app);
  const fs::path log = dir.Write("app_install", TwoPieceLog(first, atCut, last));
  ASSERT_EQ(SplitLineReaders(log, 2, 1024 * 1024).size(), 2u) << "the log is long enough for two pieces";

  ExpectEveryReadingAsThePlainJoin(dir.path(), "two pieces");
  // What the plain join gives, spelled out for the keys that matter.
  CSWInfoManager manager(dir.path(), dir.path(), nullptr);
  manager.Collect();
  const std::vector<SoftwareInfo>& list = manager.Software();
  ASSERT_GE(list.size(), 6u);
  EXPECT_EQ(list[0].installTime, 1614589200) << "later: the event in the second piece";
  EXPECT_EQ(list[1].installTime, 1609664400) << "firstonly: its last event, in the first piece";
  EXPECT_EQ(list[2].installTime, 1614675600) << "secondonly";
  EXPECT_EQ(list[3].installTime, 1577869200) << "earlier: the last event, though its date is older";
  EXPECT_EQ(list[4].installTime, 0) << "spoilt: the last event, though its date is no time";
  EXPECT_EQ(list[5].installTime, 0) << "nowhere: no event at all";
  for (std::size_t i = 6; i < list.size(); ++i) EXPECT_EQ(list[i].installTime, 1619856000) << list[i].name;
}

// In the hour the clocks go back a local time occurs twice, and which instant
// it gives depends on the conversion before it. A run of such a text that
// the cut divides, converted in package order between summer and winter
// times, must give what converting every text in turn gives.
TEST(InstallLogJoin, TheRepeatedHourAcrossTheCutGivesWhatThePlainJoinGives) {
  ScopedTimeZone zone("Europe/Berlin");
  std::string atCut;
  for (int i = 0; i < 300; ++i) {
    atCut += "2021-10-31 02:30:00 install amb" + std::to_string(i) + "\n";
    if (i % 50 == 0) atCut += "2021-10-31 02:30:01 install other" + std::to_string(i) + "\n";
  }
  std::string app;
  for (int i = 0; i < 300; ++i) {
    // Keys from both pieces, after a summer time, a winter time or another
    // text of the repeated hour.
    const int key = i % 2 == 0 ? i / 2 : 299 - i / 2;
    app += "a" + std::to_string(key) + " 1 amb" + std::to_string(key) + "\n";
    if (i % 3 == 0) app += "s 1 summer\n";
    if (i % 3 == 1) app += "w 1 winter\n";
    if (i % 50 == 0) app += "o 1 other" + std::to_string(i) + "\n";
  }
  TempDir dir;
  dir.Write("app", app);
  const fs::path log = dir.Write("app_install", TwoPieceLog("2021-07-01 12:00:00 install summer\n", atCut,
                                                            "2021-12-01 12:00:00 install winter\n"));
  ASSERT_EQ(SplitLineReaders(log, 2, 1024 * 1024).size(), 2u);
  ExpectEveryReadingAsThePlainJoin(dir.path(), "the repeated hour");

  // Both instants of the hour occur, or the test would show nothing.
  SameConversionHistory();
  const std::vector<SoftwareInfo> plain = PlainJoin(dir.path());
  bool summerSide = false;
  bool winterSide = false;
  for (const SoftwareInfo& s : plain) {
    if (s.name[0] != 'a') continue;
    summerSide = summerSide || s.installTime == 1635640200;  // 02:30 summer time, 00:30 UTC
    winterSide = winterSide || s.installTime == 1635643800;  // 02:30 winter time, 01:30 UTC
  }
  EXPECT_TRUE(summerSide && winterSide);
}

// Random long logs: few keys, so that a key's events fall in both pieces,
// and dates often in the hours the clocks change.
TEST(InstallLogJoin, RandomLogsReadInTwoPiecesGiveWhatThePlainJoinGives) {
  ScopedTimeZone zone("Europe/Berlin");
  std::mt19937 random(2021);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> dates = {"2021-10-31 02:30:00", "2021-10-31 02:30:00", "2021-03-28 02:30:00",
                                          "2021-07-01 12:00:00", "2021-12-01 12:00:00", "2021-10-31 02:59:59"};
  constexpr int kKeys = 3000;
  std::string app;
  for (int i = 0; i < 4000; ++i) app += "p" + std::to_string(i) + " 1.0 k" + std::to_string(pick(kKeys)) + "\n";
  std::string log;
  while (log.size() < kTwoPieceLog) {
    // Runs of one date text, as a package-manager run writes them.
    const std::string date = dates[static_cast<std::size_t>(pick(static_cast<int>(dates.size())))];
    for (int n = 1 + pick(30); n > 0; --n) log += date + " install k" + std::to_string(pick(kKeys + 500)) + "\n";
  }
  TempDir dir;
  dir.Write("app", app);
  const fs::path path = dir.Write("app_install", log);
  ASSERT_EQ(SplitLineReaders(path, 2, 1024 * 1024).size(), 2u);
  ExpectEveryReadingAsThePlainJoin(dir.path(), "random");
}

}  // namespace
}  // namespace dornaset
