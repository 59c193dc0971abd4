/*
 * Tests the collector that reads a package list from the "app" file and, if present, install dates
 * from "app_install", producing one SoftwareInfo per line. Each test builds a CSWInfoManager over
 * a temporary or sample folder, runs Collect, Run, StartReading or Write, and compares the results
 * as text through Describe. ClockSequence and ScopedClock pin the values Now() returns, so header
 * times, file names and encrypted bytes are fixed. The cases cover field splitting, number
 * overflow, install-log matching, fixed-position date cutting, time zones, header stamping,
 * encrypted output, a reading thread that outlives its caller, and writing with no machine.
 */
#include "software/CSWInfoManager.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sstream>
#include <stdexcept>

#include "common/Clock.h"
#include "datafile/Kz20Reader.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::ReadFileBytes;
using test::ScopedClock;
using test::ScopedTimeZone;
using test::TempDir;

// The expected name, version and time for one entry; it is compared through Describe, so no
// equality operator is needed.
struct Package {
  std::string name;
  std::string version;
  std::int64_t installTime;
};

// Renders a list as "[name|version|time]" entries, so a failed EXPECT_EQ prints both whole lists
// side by side.
std::string Describe(const std::vector<SoftwareInfo>& list) {
  std::ostringstream out;
  for (const SoftwareInfo& s : list) {
    out << '[' << s.name << "|" << s.version << "|" << s.installTime << "]";
    // The fields nothing fills must stay empty.
    if (!s.text1.empty() || !s.text2.empty() || !s.text3.empty() || s.number1 != 0) out << "(unexpected extras)";
  }
  return out.str();
}

std::string Describe(const std::vector<Package>& list) {
  std::ostringstream out;
  for (const Package& p : list) out << '[' << p.name << "|" << p.version << "|" << p.installTime << "]";
  return out.str();
}

// Uses one folder as both the Linux folder and the output folder; the record lives only for this
// call, and the list is returned by value.
std::vector<SoftwareInfo> CollectFrom(const fs::path& folder) {
  InventoryRecord record;
  CSWInfoManager manager(folder, folder, &record);
  manager.Collect();
  return manager.software;
}

// Hands out the given times one per call of Now(), for the life of the object.
class ClockSequence {
 public:
  // Each Now() call takes the next time through at(), so a call beyond the listed times throws
  // std::out_of_range and shows up as a test failure.
  explicit ClockSequence(std::vector<std::int64_t> times) : times_(std::move(times)) {
    SetClock([this] { return times_.at(next_++); });
  }
  // Installs an empty clock function when the object goes, so later tests do not call into a
  // destroyed sequence.
  ~ClockSequence() { SetClock({}); }
  ClockSequence(const ClockSequence&) = delete;
  ClockSequence& operator=(const ClockSequence&) = delete;

 private:
  std::vector<std::int64_t> times_;
  std::size_t next_ = 0;
};

// These markers are never written as file contents: the loop below creates no install log for the
// first and a folder for the second.
constexpr char kNoInstallLog[] = "(absent)";
constexpr char kInstallLogFolder[] = "(folder)";

TEST(CSWInfoManager, CollectsPackagesLineByLine) {
  struct Case {
    const char* name;
    std::string app;
    std::string appInstall;  // or kNoInstallLog / kInstallLogFolder
    std::vector<Package> expected;
  };
  // The overflow cases show the number rules. 18446744073709551615 is the largest unsigned 64-bit
  // value and reads back as -1; one more gives 0; "12abc" keeps its leading digits, 12. For " b 2
  // 200" the leading space yields an empty first field, so the name is empty and 2 becomes the
  // time. "kFeb31" shows normalisation: 2021-02-31 reads as 2021-03-03, exactly 86400 less than
  // 2021-03-04.
  const std::vector<Case> cases = {
      {"install times in field 3",
       "a 1 100\nb 2 200\nc 3 300\n",
       kNoInstallLog,
       {{"a", "1", 100}, {"b", "2", 200}, {"c", "3", 300}}},
      {"numbers beyond 64 bits, letters, digits then letters",
       "big 1 9999999999999999999999999\nletters 1 abc\nmax 1 18446744073709551615\nover 1 18446744073709551616\n"
       "mixed 1 12abc\n",
       kNoInstallLog,
       {{"big", "1", 0}, {"letters", "1", 0}, {"max", "1", -1}, {"over", "1", 0}, {"mixed", "1", 12}}},
      {"runs of spaces count once, a leading space shifts the fields",
       "a  1   100\n b 2 200\n",
       kNoInstallLog,
       {{"a", "1", 100}, {"", "b", 2}}},
      {"short lines", "\nonly\nname ver\n", kNoInstallLog, {{"", "", 0}, {"only", "", 0}, {"name", "ver", 0}}},
      {"repeated package and CRLF", "a 1 100\r\na 1 100\r\n", kNoInstallLog, {{"a", "1", 100}, {"a", "1", 100}}},
      {"no app file", "", kNoInstallLog, {}},
      {"last install line of a key wins, whatever its date",
       "p1 1 k1\np2 2 k2\np3 3 k3\n",
       "2021-03-04 05:06:07 install k1\n2020-01-01 00:00:00 install k1\n2021-03-04 05:06:07 install k2\n",
       {{"p1", "1", 1577804400}, {"p2", "2", 1614801967}, {"p3", "3", 0}}},
      {"empty install log: field 3 is a key, never a number", "a 1 100\n", "", {{"a", "1", 0}}},
      {"install log that is a folder", "a 1 100\n", kInstallLogFolder, {{"a", "1", 0}}},
      {"install needs a space on each side; the key is the untrimmed rest of the line",
       "a 1 k1\nb 1 k2\nc 1 k3\nd 1 k4\ne 1 k5\nf 1 k6\n",
       "2021-03-04 05:06:07 installk1\n2021-03-04 05:06:07\tinstall k2\n2021-03-04 05:06:07 reinstall k3\n"
       "2021-03-04 05:06:07 install k4 extra\n2021-03-04 05:06:07 install k5 \n2021-03-04 05:06:07 install k6\n",
       {{"a", "1", 0}, {"b", "1", 0}, {"c", "1", 0}, {"d", "1", 0}, {"e", "1", 0}, {"f", "1", 1614801967}}},
      {"date texts cut at fixed positions",
       "full 1 k19\nlonger 1 k23\nno-seconds 1 k17\none-digit 1 k18\ntoo-short 1 k16\nempty 1 k0\n"
       "normalised 1 kFeb31\nshort-line 1\n",
       "2021-03-04 05:06:07 install k19\n2021-03-04 05:06:07.123 install k23\n2021-03-04 05:06: install k17\n"
       "2021-03-04 05:06:5 install k18\n2021-03-04 05:06 install k16\n install k0\n"
       "2021-02-31 05:06:07 install kFeb31\n2021-03-04 05:06:07 install \n",
       {{"full", "1", 1614801967},
        {"longer", "1", 1614801967},
        {"no-seconds", "1", 1614801960},
        {"one-digit", "1", 1614801965},
        {"too-short", "1", 0},
        {"empty", "1", 0},
        {"normalised", "1", 1614715567},
        {"short-line", "1", 0}}},
  };
  // An empty app text means no app file at all, which is how the "no app file" case gives an empty
  // list.
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.app.empty()) dir.Write("app", c.app);
    if (c.appInstall == kInstallLogFolder) {
      fs::create_directory(dir.path() / "app_install");
    } else if (c.appInstall != kNoInstallLog) {
      dir.Write("app_install", c.appInstall);
    }
    EXPECT_EQ(Describe(CollectFrom(dir.path())), Describe(c.expected)) << c.name;
  }
}

// Each zone turns the same local noon into a different instant. Tokyo's winter value is 03:00 UTC.
// Berlin's are 11:00 and 10:00 UTC, and New York's are 17:00 and 16:00 UTC, because summer time
// moves each result one hour earlier.
TEST(CSWInfoManager, InstallDatesAreLocalTimeWithDaylightSaving) {
  TempDir dir;
  dir.Write("app", "winter 1 w\nsummer 1 s\n");
  dir.Write("app_install", "2021-01-15 12:00:00 install w\n2021-07-15 12:00:00 install s\n");
  struct Case {
    const char* zone;
    std::int64_t winter;
    std::int64_t summer;
  };
  for (const Case& c : {Case{"Asia/Tokyo", 1610679600, 1626318000}, Case{"Europe/Berlin", 1610708400, 1626343200},
                        Case{"America/New_York", 1610730000, 1626364800}}) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(Describe(CollectFrom(dir.path())),
              Describe(std::vector<Package>{{"winter", "1", c.winter}, {"summer", "1", c.summer}}))
        << c.zone;
  }
}

// Each Collect takes two clock values, the start and then the end. The header shows 1002 and 1003,
// so the second call stamped its own times, and the size of 1 shows that it replaced the list
// rather than appended to it.
TEST(CSWInfoManager, CollectStampsTimesAroundTheCollectionAndStartsAfresh) {
  TempDir dir;
  dir.Write("app", "a 1 100\n");
  ClockSequence clock({1000, 1001, 1002, 1003});
  InventoryRecord record;
  CSWInfoManager manager(dir.path(), dir.path(), &record);
  manager.Collect();
  manager.Collect();
  EXPECT_EQ(manager.Header().collectStartTime, 1002);
  EXPECT_EQ(manager.Header().collectEndTime, 1003);
  EXPECT_EQ(manager.software.size(), 1u);
  EXPECT_EQ(manager.TypeCode(), 1);
}

TEST(CSWInfoManager, SampleWithInstallLog) {
  // Entries keep the order of the app file; the times come from joining the install log.
  const std::vector<SoftwareInfo> list = CollectFrom(fs::path(DORNASET_SAMPLES_DIR) / "debian10_virtualbox_3nic_dvd");
  ASSERT_EQ(list.size(), 550u);
  EXPECT_EQ(Describe({list.front()}), "[acl|2.2.53-4|1610154579]");   // 2021-01-09 10:09:39
  EXPECT_EQ(Describe({list[8]}), "[base-passwd|3.5.46|1610171954]");  // 2021-01-09 14:59:14
  EXPECT_EQ(Describe({list[62]}), "[dpkg|1.19.7|0]");                 // not in the install log
  EXPECT_EQ(Describe({list.back()}), "[zlib1g|1:1.2.11.dfsg-1|1610171968]");
}

TEST(CSWInfoManager, SampleWithInstallTimes) {
  // This sample has no install log, so the times are the numbers in each package line's third
  // field.
  const std::vector<SoftwareInfo> list = CollectFrom(fs::path(DORNASET_SAMPLES_DIR) / "rhcos42_hyperv_vm_dvd");
  ASSERT_EQ(list.size(), 394u);
  EXPECT_EQ(Describe({list.front()}), "[bind-libs|9.11.4-17.P2.el8_0.1|1569585094]");
  EXPECT_EQ(Describe({list[1]}), "[geolite2-country|20180605-1.el8|1569585093]");
  EXPECT_EQ(Describe({list.back()}), "[cups-libs|2.2.6-25.el8|1569585094]");
}

// The whole road of the software file: no packages, host "h", empty uuid and
// pinned collection times give the known 64 encrypted bytes.
TEST(CSWInfoManager, RunWritesTheKnownEmptySoftwareFile) {
  TempDir linux;
  TempDir output;
  InventoryRecord record;
  record.machines.emplace_back().hostName = "h";
  // The digits 20210304050607 in the expected file name are the local reading of 1614801967, the
  // third value handed out.
  ClockSequence clock({0x5F5E1000, 0x5F5E1005, 1614801967});
  CSWInfoManager manager(linux.path(), output.path(), &record);
  // Run prints to stdout; the capture must be ended with GetCapturedStdout before the next capture
  // can start.
  testing::internal::CaptureStdout();
  const bool ok = manager.Run();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok);
  EXPECT_EQ(manager.FileName(), "KZ-0-0120210304050607.dat");
  const std::string cipher = ReadFileBytes(output.path() / manager.FileName());
  std::string hex;
  // Each byte becomes two lowercase hex digits, the high nibble first, so the 64 bytes make 128
  // characters.
  for (unsigned char b : cipher) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  EXPECT_EQ(hex,
            "76cb621114e268f845d3a90ea29afd05aaba7bee002c5a5aa04880e2e6688067"
            "f8b4bdc2050829d8c490ca86b29d10d9c1559ff98a81bd9bd745be98b35f4d75");
}

// Decoding the written file must give back the header fields and the same list that Collect
// produced.
TEST(CSWInfoManager, RunOfSampleDecodesToTheCollectedList) {
  TempDir output;
  InventoryRecord record;
  MachineInfo& machine = record.machines.emplace_back();
  machine.hostName = "debian1";
  machine.uuid = "uuid";
  ScopedClock clock(1614801967);
  CSWInfoManager manager(fs::path(DORNASET_SAMPLES_DIR) / "debian10_virtualbox_3nic_dvd", output.path(), &record);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(manager.Run());
  testing::internal::GetCapturedStdout();
  const DecodedDataFile file = DecodeEncryptedDataFile(ReadFileBytes(output.path() / manager.FileName()));
  EXPECT_EQ(file.kind, DataFileKind::kSoftware);
  EXPECT_EQ(file.header.hostName, "debian1");
  EXPECT_EQ(file.header.uuid, "uuid");
  EXPECT_EQ(file.header.collectStartTime, 1614801967);
  EXPECT_EQ(Describe(file.software), Describe(manager.software));
}

// The package list is read on another thread into the manager's own list:
// a manager that goes before it is taken up (a job stopped during the
// hardware collection) waits for that thread rather than leave it writing
// into freed memory. Long enough a list that the reading is still going on.
TEST(CSWInfoManager, AManagerGoneBeforeCollectWaitsForItsReading) {
  // In Berlin, 2021-05-01 10:00 is summer time, 08:00 UTC, so entry 7 expects 1619856000.
  ScopedTimeZone zone("Europe/Berlin");
  TempDir dir;
  std::string app;
  // 30000 lines, each with its own key; only k7 appears in the install log.
  for (int i = 0; i < 30000; ++i)
    app += "package" + std::to_string(i) + " 1.0-" + std::to_string(i) + " k" + std::to_string(i) + "\n";
  dir.Write("app", app);
  dir.Write("app_install", "2021-05-01 10:00:00 install k7\n");
  // Each manager is destroyed right after StartReading, so its destructor runs while the reading
  // thread is still busy.
  for (int round = 0; round < 3; ++round) {
    CSWInfoManager manager(dir.path(), dir.path(), nullptr);
    manager.StartReading();
  }
  {
    // Started twice, then taken up: the list is read once.
    CSWInfoManager manager(dir.path(), dir.path(), nullptr);
    manager.StartReading();
    // A second StartReading must not start another reading: the list holds 30000 entries, not
    // 60000.
    manager.StartReading();
    manager.Collect();
    ASSERT_EQ(manager.Software().size(), 30000u);
    EXPECT_EQ(Describe({manager.Software()[7]}), "[package7|1.0-7|1619856000]");
  }
  {
    // A Run whose writing fails at once, while the times are still being
    // converted on another thread.
    TempDir output;
    // With no record, the write inside Run throws std::out_of_range, as the last test shows for
    // Write.
    CSWInfoManager manager(dir.path(), output.path(), nullptr);
    manager.StartReading();
    EXPECT_THROW((void)manager.Run(), std::out_of_range);
  }
}

// A record with no machines and a null record both throw std::out_of_range, and the sink receives
// no bytes before the throw.
TEST(CSWInfoManager, WriteWithoutMachineIsAnInternalError) {
  TempDir dir;
  InventoryRecord record;
  CSWInfoManager manager(dir.path(), dir.path(), &record);
  StringSink sink;
  EXPECT_THROW((void)manager.Write(sink), std::out_of_range);
  CSWInfoManager orphan(dir.path(), dir.path(), nullptr);
  EXPECT_THROW((void)orphan.Write(sink), std::out_of_range);
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace dornaset
