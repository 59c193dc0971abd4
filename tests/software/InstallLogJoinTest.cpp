// The install-log join is built for large folders (a flat key table, date
// texts kept in place, one conversion per run of equal date texts). These
// tests hold it to the plain reading it replaces: a byte-wise ordered map of
// every install line's key to its last date text, then every "app" line in
// order, each date text converted as it comes.
#include <gtest/gtest.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/LocalTime.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"
#include "software/CSWInfoManager.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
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

}  // namespace
}  // namespace dornaset
