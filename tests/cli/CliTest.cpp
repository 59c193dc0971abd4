/*
 * Runs the built dornaset-cli against the library that backs it. Each sample folder goes through
 * "run", and the two KZ files it writes are decoded and compared with what CHWInfoManager and
 * CSWInfoManager collect from the same folder. Other tests check that "decode" prints a record as
 * JSON and rejects damaged files with exit 1 and one stderr line, and that a failure inside a job
 * exits 1. They also check that DORNASET_FIXED_TIME with TZ makes file names and bytes repeatable,
 * while a malformed value exits 2. Every test runs the binary as a child process through Cli and
 * works only in TempDir folders.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "datafile/DataFileError.h"
#include "datafile/Kz20Reader.h"
#include "datafile/RecordText.h"
#include "hardware/CHWInfoManager.h"
#include "software/CSWInfoManager.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::Cli;
using test::DataFiles;
using test::kSamples;
using test::Lines;
using test::ProcessResult;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

// Every captured folder goes through the program and back: the decoded files
// hold exactly what the collectors read from the folder.
class RoundTrip : public ::testing::TestWithParam<std::string> {};

// Runs the sample folder through the binary and decodes both files. It then rebuilds the expected
// record by running the collectors directly on the same folder.
TEST_P(RoundTrip, DecodedFilesHoldWhatTheCollectorsRead) {
  const fs::path folder = kSamples / GetParam();
  TempDir out;
  const ProcessResult r = Cli({"run", "--linux-info", folder.string(), "--output", out.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto files = DataFiles(out.path());
  ASSERT_EQ(files.size(), 2u);
  // The software file's KZ-0-01 prefix sorts before the hardware file's KZ-0-12, which fixes the
  // two indices.
  ASSERT_EQ(files[0].filename().string().substr(0, 7), "KZ-0-01");
  ASSERT_EQ(files[1].filename().string().substr(0, 7), "KZ-0-12");
  const DecodedDataFile software = DecodeEncryptedDataFile(ReadFileBytes(files[0]));
  const DecodedDataFile hardware = DecodeEncryptedDataFile(ReadFileBytes(files[1]));

  // Both collectors write into one InventoryRecord, as a single record is carried in the hardware
  // file. scratch is their working folder.
  InventoryRecord expected;
  TempDir scratch;
  CHWInfoManager hw(folder, scratch.path(), &expected);
  hw.Collect();
  CSWInfoManager sw(folder, scratch.path(), &expected);
  sw.Collect();
  expected.machines.at(0).flagText = "1";  // how the file carries the never-set flag
  const MachineInfo& machine = expected.machines.at(0);

  EXPECT_EQ(hardware.kind, DataFileKind::kHardware);
  EXPECT_EQ(hardware.header.magic, "KZ20");
  EXPECT_EQ(hardware.header.formatVersion, 10008);
  EXPECT_EQ(hardware.header.typeCode, 12);
  EXPECT_EQ(hardware.header.number2, 5);
  EXPECT_EQ(hardware.header.writerVersion, "1.0.0.1");
  EXPECT_EQ(hardware.header.hostName, machine.hostName);
  EXPECT_EQ(hardware.header.uuid, machine.uuid);
  EXPECT_LE(hardware.header.collectStartTime, hardware.header.collectEndTime);
  // Both records are compared as whole texts, so a difference in any field fails with both texts
  // printed.
  EXPECT_EQ(test::ToText(hardware.record), test::ToText(expected));

  EXPECT_EQ(software.kind, DataFileKind::kSoftware);
  EXPECT_EQ(software.header.formatVersion, 10004);
  EXPECT_EQ(software.header.typeCode, 1);
  EXPECT_EQ(software.header.number2, 1);
  EXPECT_EQ(software.header.hostName, machine.hostName);
  EXPECT_EQ(software.header.uuid, machine.uuid);
  // The sizes are checked with an ASSERT first so the loop can index both lists safely.
  ASSERT_EQ(software.software.size(), sw.software.size());
  for (std::size_t i = 0; i < sw.software.size(); ++i) {
    EXPECT_EQ(software.software[i].name, sw.software[i].name);
    EXPECT_EQ(software.software[i].version, sw.software[i].version);
    // The collector's value is narrowed to std::uint32_t before comparing.
    EXPECT_EQ(software.software[i].installTime, static_cast<std::uint32_t>(sw.software[i].installTime));
  }
}

// Runs when the suite is instantiated. It keeps only sub-folders of kSamples and sorts them, so
// the parameter list is the same on every run.
std::vector<std::string> SampleFolders() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    if (fs::is_directory(entry.path())) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Creates one RoundTrip test for each sample folder.
INSTANTIATE_TEST_SUITE_P(Samples, RoundTrip, ::testing::ValuesIn(SampleFolders()));

TEST(CliDecode, PrintsTheRecordAsJson) {
  TempDir out;
  ASSERT_EQ(Cli({"run", "--linux-info", (kSamples / "debian10_virtualbox_3nic_dvd").string(), "--output",
                 out.path().string()})
                .exitCode,
            0);
  const auto files = DataFiles(out.path());
  // files.at(1) is the hardware file, because KZ-0-12 sorts after KZ-0-01.
  const ProcessResult hw = Cli({"decode", files.at(1).string()});
  ASSERT_EQ(hw.exitCode, 0) << hw.err;
  for (const char* fragment : {"\"file\": \"hardware\"", "\"formatVersion\": 10008",
                               "\"manufacturer\": \"innotek GmbH\"", "\"hostName\": \"debian1-pruebas\"",
                               "\"osName\": \"Debian 10.7\"", "\"physicalDisks\": [", "\"model\": \"VBOX HARDDISK\""}) {
    EXPECT_NE(hw.out.find(fragment), std::string::npos) << fragment;
  }
  const ProcessResult sw = Cli({"decode", files.at(0).string()});
  ASSERT_EQ(sw.exitCode, 0) << sw.err;
  EXPECT_NE(sw.out.find("\"name\": \"adduser\""), std::string::npos);
}

// Each damaged input must exit 1, print nothing on standard output, and give exactly one line on
// standard error. A missing path must also exit 1.
TEST(CliDecode, RejectsWhatIsNotAnEncryptedDataFile) {
  TempDir dir;
  TempDir out;
  ASSERT_EQ(Cli({"run", "--linux-info", (kSamples / "centos79_hp_dl180g6").string(), "--output", out.path().string()})
                .exitCode,
            0);
  // A valid hardware file, from which the damaged copies are cut or extended.
  const std::string good = ReadFileBytes(DataFiles(out.path()).at(1));
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"short", good.substr(0, 7)},
      {"cut block", good.substr(0, good.size() - 8)},
      {"text", "hello, world, not a data file at all"},
      {"extra block", good + std::string(8, '\0')},
  };
  for (const auto& [name, bytes] : files) {
    const ProcessResult r = Cli({"decode", dir.Write(name, bytes).string()});
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    ASSERT_FALSE(r.err.empty()) << name;
    // The first newline is the last character, so standard error holds exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << name << ": " << r.err;  // one line
  }
  EXPECT_EQ(Cli({"decode", (dir.path() / "missing.dat").string()}).exitCode, 1);
}

TEST(CliRun, AFailureInsideTheJobIsOneLineAndExitOne) {
  // With a configuration the job needs the temporary directory; a TMPDIR that
  // is not a folder makes the file-system layer throw.
  TempDir dir;
  const fs::path config = dir.Write("Config.ini", "127.0.0.1\n1\n");
  const ProcessResult r =
      Cli({"run", "--linux-info", (kSamples / "centos79_hp_dl180g6").string(), "--config", config.string()},
          {"TMPDIR=" + (dir.path() / "not-there").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("一時フォルダ " + (dir.path() / "not-there").string() + " を作成できませんでした。"),
            std::string::npos)
      << r.err;
  // After the system's message comes the CLI's own line, which starts with "dornaset-cli: ".
  EXPECT_NE(r.err.find("dornaset-cli: "), std::string::npos) << r.err;
}

TEST(CliRun, AFixedTimeMakesTwoRunsWriteTheSameBytes) {
  // 1700000000 is 2023-11-14 22:13:20 UTC, 07:13:20 the next morning in Tokyo.
  const std::vector<std::string> env = {"TZ=Asia/Tokyo", "DORNASET_FIXED_TIME=1700000000"};
  const std::string folder = (kSamples / "debian10_virtualbox_3nic_dvd").string();
  TempDir first;
  TempDir second;
  ASSERT_EQ(Cli({"run", "--linux-info", folder, "--output", first.path().string()}, env).exitCode, 0);
  ASSERT_EQ(Cli({"run", "--linux-info", folder, "--output", second.path().string()}, env).exitCode, 0);
  const std::vector<fs::path> files = DataFiles(first.path());
  ASSERT_EQ(files.size(), 2u);
  // The name is "KZ-0-01", then the local time as YYYYMMDDhhmmss, then ".dat". Under TZ=Asia/Tokyo
  // that is 20231115071320.
  EXPECT_EQ(files[0].filename().string(), "KZ-0-0120231115071320.dat");
  EXPECT_EQ(files[1].filename().string(), "KZ-0-1220231115071320.dat");
  for (const fs::path& file : files) {
    EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(second.path() / file.filename())) << file;
  }
  // The log's first entry is stamped with the same fixed local time, written day-month-year.
  EXPECT_EQ(ReadFileBytes(first.path() / "operations.log").rfind("[15-11-2023 07:13:20]", 0), 0u);

  // A non-numeric value, an exponent, a trailing space and an out-of-range number are each
  // rejected with exit 2. The message names the variable, and no file is written.
  for (const char* bad : {"soon", "17e8", "1700000000 ", "99999999999999999999"}) {
    TempDir out;
    const ProcessResult r = Cli({"run", "--linux-info", folder, "--output", out.path().string()},
                                {std::string("DORNASET_FIXED_TIME=") + bad});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find("DORNASET_FIXED_TIME"), std::string::npos) << r.err;
    EXPECT_TRUE(DataFiles(out.path()).empty()) << bad;
  }
}

// Without TZ the program names the machine's zone file itself (so the C
// library reads it once); the zone must stay the one the system uses.
TEST(CliRun, WithoutTzTheMachinesOwnZoneNamesTheFiles) {
  // date formats the same instant under the same TZ setting, giving the 14-digit stamp the file
  // name must carry.
  const ProcessResult date = RunProcess({"/bin/date", "-d", "@1700000000", "+%Y%m%d%H%M%S"}, {"TZ="});
  ASSERT_EQ(date.exitCode, 0) << date.err;
  TempDir out;
  const ProcessResult r =
      Cli({"run", "--linux-info", (kSamples / "thismachine_debian12_vm").string(), "--output", out.path().string()},
          {"TZ=", "DORNASET_FIXED_TIME=1700000000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<fs::path> files = DataFiles(out.path());
  ASSERT_EQ(files.size(), 2u);
  // substr(0, 14) drops the newline that date prints after the stamp.
  EXPECT_EQ(files[0].filename().string(), "KZ-0-01" + date.out.substr(0, 14) + ".dat");
}

}  // namespace
}  // namespace dornaset
