/*
 * Tests the operating-system part of collection. It checks how a version is pulled from text, how
 * the "os" file yields a distribution name and version, and how CollectOperatingSystem picks an
 * install date from "os_install_1" (epoch seconds) and "os_install_2" (a 14-digit stamp). The
 * install date is local time, so every date test first fixes the zone with ScopedTimeZone.
 */
#include <gtest/gtest.h>

#include <optional>

#include "hardware/HardwareFolder.h"

namespace dornaset {
namespace {

using test::HardwareFolder;
using test::ScopedTimeZone;
using test::TempDir;

// Each field split on single spaces keeps only its digits and full stops, fields left empty are
// dropped, and the rest are joined with one space. So "x86_64" gives "8664" and "v1.2-rc3" gives
// "1.23". A tab neither splits nor survives.
TEST(ExtractVersionDigits, KeepsTheDigitsAndFullStopsOfEachField) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CentOS Linux release 7.9.2009 (Core)", "7.9.2009"},
      {"Fedora release 38 (Thirty Eight)", "38"},
      {"DISTRIB_DESCRIPTION=\"Ubuntu 22.04.3 LTS\"", "22.04.3"},
      {"Red Hat Enterprise Linux release 9.2 (Plow)", "9.2"},
      {"Arch Linux", ""},
      {"", ""},
      {"kernel x86_64 5.10", "8664 5.10"},
      {"  7   8  ", "7 8"},
      {"v1.2-rc3", "1.23"},
      {"\t7\tbeta", "7"},  // a tab is no separator, and not a digit either
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ExtractVersionDigits(text), expected) << text;
}

TEST(DetectDistribution, NameAndVersionByFamily) {
  const std::string lsbRelease =
      "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=20.04\nDISTRIB_CODENAME=focal\n"
      "DISTRIB_DESCRIPTION=\"Ubuntu 20.04.6 LTS\"\n";
  struct Case {
    const char* name;
    std::string os;
    std::string expectedName;
    std::string expectedVersion;
  };
  // The rules these cases fit: the first line naming a known distribution picks the family, and
  // Ubuntu wins when one line names both. Ubuntu takes the quoted text of the last
  // DISTRIB_DESCRIPTION line. Debian gives "Debian " plus the first line, with the first line as
  // the version. SUSE takes the last "SUSE" line and the text after '=' on the last VERSION line,
  // or that whole line. Mandriva repeats the first line. The others use the first line, with only
  // CR dropped, and its version digits.
  const std::vector<Case> cases = {
      {"Ubuntu lsb-release", lsbRelease, "Ubuntu 20.04.6 LTS", "20.04.6"},
      // os-release lines after the lsb-release ones do not undo the description.
      {"Ubuntu lsb-release followed by os-release",
       lsbRelease + "NAME=\"Ubuntu\"\nVERSION=\"20.04.6 LTS (Focal Fossa)\"\nID=ubuntu\n", "Ubuntu 20.04.6 LTS",
       "20.04.6"},
      {"the last description line wins",
       "DISTRIB_DESCRIPTION=\"Ubuntu 18.04 LTS\"\nDISTRIB_DESCRIPTION=\"Ubuntu 22.04.3 LTS\"\nID=ubuntu\n",
       "Ubuntu 22.04.3 LTS", "22.04.3"},
      {"Ubuntu without a description line", "NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n", "Ubuntu", ""},
      {"description line too short to hold a value", "Ubuntu\nDISTRIB_DESCRIPTION=\"\n", "", ""},
      {"description line with an empty value", "Ubuntu\nDISTRIB_DESCRIPTION=\"\"\n", "", ""},
      {"description with one character", "Ubuntu\nDISTRIB_DESCRIPTION=\"U\"\n", "U", ""},
      {"Ubuntu and Debian in one line: Ubuntu comes first", "Debian-based Ubuntu\n", "Ubuntu", ""},
      {"Debian version file then os-release",
       "10.7\nPRETTY_NAME=\"Debian GNU/Linux 10 (buster)\"\nNAME=\"Debian GNU/Linux\"\n", "Debian 10.7", "10.7"},
      {"Debian release line", "Debian GNU/Linux 10\n", "Debian Debian GNU/Linux 10", "Debian GNU/Linux 10"},
      {"the first line naming a distribution decides", "Fedora release 38 (Thirty Eight)\nUbuntu\n",
       "Fedora release 38 (Thirty Eight)", "38"},
      {"Red Hat release file", "Red Hat Enterprise Linux release 9.2 (Plow)\n",
       "Red Hat Enterprise Linux release 9.2 (Plow)", "9.2"},
      {"first line kept untrimmed", "CentOS Linux release 8.1.1911 (Core) \n", "CentOS Linux release 8.1.1911 (Core) ",
       "8.1.1911"},
      {"CRLF reads like LF", "CentOS Linux release 7.9.2009 (Core)\r\n", "CentOS Linux release 7.9.2009 (Core)",
       "7.9.2009"},
      {"Oracle", "Oracle Linux Server release 8.8\n", "Oracle Linux Server release 8.8", "8.8"},
      {"Gentoo", "Gentoo Base System release 2.14\n", "Gentoo Base System release 2.14", "2.14"},
      {"SUSE release file", "SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\nPATCHLEVEL = 4\n",
       "SUSE Linux Enterprise Server 11 (x86_64)", " 11"},
      {"SUSE: the last line of each kind, VERSION without '='", "openSUSE 13.1 (x86_64)\nSUSE Linux 2\nVERSION 13\n",
       "SUSE Linux 2", "VERSION 13"},
      {"SUSE without a VERSION line", "SUSE Linux\n", "SUSE Linux", ""},
      {"Mandriva: the whole first line twice", "Mandriva Linux release 2010.0 (Official) for i586\n",
       "Mandriva Linux release 2010.0 (Official) for i586", "Mandriva Linux release 2010.0 (Official) for i586"},
      {"no known distribution", "Slackware 15.0\n", "Slackware 15.0", "15.0"},
      {"words are case-sensitive", "ubuntu 22.04\n", "ubuntu 22.04", "22.04"},
      {"empty file", "", "", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Write returns the path of the file it made, which goes straight to DetectDistribution.
    const auto [name, version] = DetectDistribution(dir.Write("os", c.os));
    EXPECT_EQ(name, c.expectedName) << c.name;
    EXPECT_EQ(version, c.expectedVersion) << c.name;
  }
}

TEST(DetectDistribution, MissingFileGivesNothing) {
  TempDir dir;
  EXPECT_EQ(DetectDistribution(dir.path() / "os"), (std::pair<std::string, std::string>{"", ""}));
}

// Either file can be absent, so each case also tests the fallbacks.
struct InstallCase {
  const char* name;
  std::optional<std::string> first;   // "os_install_1"; nothing: no file
  std::optional<std::string> second;  // "os_install_2"; nothing: no file
  std::string expected;
};

// Fills a bare MachineInfo instead of the folder's record, because only osInstallDate is checked.
std::string InstallDate(const InstallCase& c) {
  HardwareFolder folder;
  if (c.first) folder.With("os_install_1", *c.first);
  if (c.second) folder.With("os_install_2", *c.second);
  MachineInfo machine;
  folder.manager().CollectOperatingSystem(machine);
  return machine.osInstallDate;
}

// Tokyo is nine hours ahead of UTC with no summer time, so the epoch fallback reads
// 19700101090000. The seconds must be plain digits with blanks only around them, nonzero and
// within range. The stamp must be exactly 14 digits, and out-of-range fields roll over. Either
// time must still have a 14-digit local form, and of two valid times the earlier one wins.
TEST(CollectOperatingSystem, InstallDateInTokyo) {
  ScopedTimeZone tz("Asia/Tokyo");
  const std::vector<InstallCase> cases = {
      {"no time at all: the local form of the epoch", std::nullopt, std::nullopt, "19700101090000"},
      {"seconds alone", "1569585093\n", std::nullopt, "20190927205133"},
      {"seconds with blanks around them", " 42 \n", std::nullopt, "19700101090042"},
      {"calendar stamp alone", std::nullopt, "20210109145913\n", "20210109145913"},
      {"calendar stamp with CRLF", std::nullopt, "20210109145913\r\n", "20210109145913"},
      // stat prints 0 when the file system keeps no birth time.
      {"seconds 0 means unknown", "0\n", "20250520000000\n", "20250520000000"},
      {"seconds 000 means unknown", "000\n", "20250520000000\n", "20250520000000"},
      {"seconds 0 alone", "0\n", std::nullopt, "19700101090000"},
      {"seconds in letters", "abc\n", "20210109145913\n", "20210109145913"},
      {"seconds with a sign", "+5\n", std::nullopt, "19700101090000"},
      {"seconds with inner blanks", "12 34\n", std::nullopt, "19700101090000"},
      {"seconds beyond 64 bits", "99999999999999999999\n", std::nullopt, "19700101090000"},
      {"seconds beyond the signed range", "18446744073709551615\n", std::nullopt, "19700101090000"},
      {"seconds beyond the signed range do not beat a real stamp", "9223372036854775808\n", "20210109145913\n",
       "20210109145913"},
      {"last second of year 9999", "253402268399\n", std::nullopt, "99991231235959"},
      {"year 10000 has no 14-digit form", "253402300800\n", std::nullopt, "19700101090000"},
      {"13 digits", std::nullopt, "2021010914591\n", "19700101090000"},
      {"15 digits", std::nullopt, "202101091459130\n", "19700101090000"},
      {"separators", std::nullopt, "2021-01-09 14:59:13\n", "19700101090000"},
      {"month 13 is January of the next year", std::nullopt, "20201301000000\n", "20210101000000"},
      {"a stamp before the epoch", std::nullopt, "19000101000000\n", "19700101090000"},
      {"both: the seconds are earlier", "1673751600\n", "20230715120000\n", "20230115120000"},
      {"both: the stamp is earlier", "1689390000\n", "20230115120000\n", "20230115120000"},
      // A time with no 14-digit form is dropped before the earlier one is chosen.
      {"a stamp before the epoch does not beat real seconds", "1600000000\n", "19650101000000\n", "20200913212640"},
      {"a stamp normalised past year 9999 alone", std::nullopt, "99991301000000\n", "19700101090000"},
      {"neither showable", "253402300800\n", "19650101000000\n", "19700101090000"},
  };
  for (const InstallCase& c : cases) EXPECT_EQ(InstallDate(c), c.expected) << c.name;
}

// The zone is set inside the loop, so each ScopedTimeZone lasts one iteration and the cases of
// each zone are built and checked under it. New York's epoch fallback falls on the previous day
// because that zone is behind UTC.
TEST(CollectOperatingSystem, InstallDateInZonesWithDaylightSaving) {
  struct ZoneCase {
    const char* zone;
    std::string winterNoonSeconds;  // 2023-01-15 12:00 local time
    std::string epoch;
    InstallCase summer;  // both present, minutes apart in summer time
  };
  const std::vector<ZoneCase> zones = {
      {"Asia/Tokyo",
       "1673751600",
       "19700101090000",
       {"no daylight saving", "1688180400", "20230701115000", "20230701115000"}},
      // 12:30 CEST is 10:30 UTC; the stamp 12:15 is 10:15 UTC only when the
      // conversion applies summer time, and then it is the earlier one.
      {"Europe/Berlin",
       "1673780400",
       "19700101010000",
       {"summer time", "1688207400", "20230701121500", "20230701121500"}},
      {"America/New_York",
       "1673802000",
       "19691231190000",
       {"summer time", "1688213400", "20230701080000", "20230701080000"}},
  };
  for (const ZoneCase& z : zones) {
    ScopedTimeZone tz(z.zone);
    const std::vector<InstallCase> cases = {
        {"no time", std::nullopt, std::nullopt, z.epoch},
        {"seconds half a year before the stamp", z.winterNoonSeconds, "20230715120000", "20230115120000"},
        {"stamp half a year before the seconds", "1689433200", "20230115120000", "20230115120000"},
        z.summer,
    };
    for (const InstallCase& c : cases) EXPECT_EQ(InstallDate(c), c.expected) << z.zone << ": " << c.name;
  }
}

// Checks that the name and version rules tested above reach the machine fields.
TEST(CollectOperatingSystem, NameAndVersionFromTheOsFile) {
  HardwareFolder folder;
  folder.With("os", "Red Hat Enterprise Linux Server release 6.7 (Santiago)\n");
  MachineInfo machine;
  folder.manager().CollectOperatingSystem(machine);
  EXPECT_EQ(machine.osName, "Red Hat Enterprise Linux Server release 6.7 (Santiago)");
  EXPECT_EQ(machine.osVersion, "6.7");
}

}  // namespace
}  // namespace dornaset
