// Every file of a Linux information folder replaced in turn by input no
// capture should hold: the job must still finish, write two complete data
// files and fall back to the defaults that a missing or empty file gives.
#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "cli/DecodeJson.h"
#include "robustness/JobRun.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::TempDir;

// A capture that has every file the collectors read, one network interface
// (eth0) standing for every nic_/ip_ pair.
const fs::path kSample = fs::path(DORNASET_SAMPLES_DIR) / "thismachine_debian12_vm";

const std::vector<std::string> kInputNames = {
    "dmidecode", "grep_sys_devices", "hostname",     "domainname", "arch",        "cpu",
    "mem",       "physical_disk",    "logical_disk", "video",      "nic_eth0",    "ip_eth0",
    "os",        "os_install_1",     "os_install_2", "app",        "app_install",
};

enum class Bad {
  kMissing,
  kEmpty,
  kBinary,
  kLongLine,
  kInvalidUtf8,
  kDirectory,
  kDanglingLink,
  kFifo,
  kEndless,
  kOutsideLink,
};

struct BadKind {
  Bad bad;
  const char* name;
  bool unreadable;  // reads like an empty or a missing file
};

const std::vector<BadKind> kKinds = {
    {Bad::kMissing, "missing", false},
    {Bad::kEmpty, "empty file", false},
    {Bad::kBinary, "binary junk with NUL bytes", false},
    {Bad::kLongLine, "10 MB single line", false},
    {Bad::kInvalidUtf8, "invalid UTF-8", false},
    {Bad::kDirectory, "directory", true},
    {Bad::kDanglingLink, "symbolic link to a missing target", true},
    {Bad::kFifo, "FIFO without a writer", true},
    {Bad::kEndless, "symbolic link to /dev/zero", true},
    {Bad::kOutsideLink, "symbolic link to a file beside the folder", true},
};

// What a link leading out of the folder points at: lines every collector
// would take something from, none of which may reach a data file.
constexpr char kOutsideText[] =
    "Manufacturer: OUTSIDE\nSerial Number: OUTSIDE\nOUTSIDE-host\nMemTotal: 777 kB\n"
    "model name\t: OUTSIDE\nID_VENDOR_FROM_DATABASE=OUTSIDE\ninet 10.9.9.9/8 scope global\n"
    "TYPE=\"disk\" MODEL=\"OUTSIDE\" SIZE=\"1\" KNAME=\"sdz\"\n"
    "00:02.0 VGA compatible controller: OUTSIDE\n1600000000\n"
    "2021-01-09 14:59:14 install acl:amd64\noutside-package 1.0 outside:amd64\n";

std::string BinaryJunk() {
  std::string bytes;
  unsigned state = 12345;
  for (int i = 0; i < 64 * 1024; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>((state >> 16) & 0xFF);
  }
  // Lines and keys the collectors look for, with NUL bytes inside them.
  static constexpr char kKeyLines[] = "\nManufacturer: A\0B\nMemTotal:\0 123 kB\nmodel name\t: \0\ncpu MHz\t: 1\0\n";
  bytes.append(kKeyLines, sizeof kKeyLines - 1);
  return bytes;
}

std::string InvalidUtf8() {
  return "Manufacturer: \xff\xfe\xc3\x28\n"
         "Product Name: \xc0\xaf\xed\xa0\x80\n"
         "Serial Number: \xe2\x82\n"
         "UUID: \xf8\x88\x80\x80\x80\n"
         "host\xff.example\n"
         "TYPE=\"disk\" MODEL=\"\xff\xfe\" SIZE=\"1\" KNAME=\"sd\x80\"\n"
         "/dev/sd\xff  ext4  100  50\n"
         "model name\t: \xc3\n"
         "pkg\xff \x80 1\xfe\n";
}

// The 10 MB line is made once per process and copied into place.
const fs::path& LongLineFile() {
  static const TempDir dir;
  static const fs::path path = [] {
    std::string line;
    constexpr std::size_t kSize = std::size_t{10} * 1024 * 1024;
    line.reserve(kSize);
    while (line.size() < kSize) {
      line += std::string(4095, 'A');
      line += ' ';
    }
    return dir.Write("long", line);
  }();
  return path;
}

void MakeBad(const fs::path& path, Bad bad, const fs::path& scratch) {
  fs::remove_all(path);
  switch (bad) {
    case Bad::kMissing:
      break;
    case Bad::kEmpty:
      fs::ofstream(path).close();
      break;
    case Bad::kBinary:
    case Bad::kInvalidUtf8: {
      const std::string bytes = bad == Bad::kBinary ? BinaryJunk() : InvalidUtf8();
      fs::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      break;
    }
    case Bad::kLongLine:
      fs::copy_file(LongLineFile(), path);
      break;
    case Bad::kDirectory:
      fs::create_directory(path);
      fs::ofstream(path / "inside") << "Manufacturer: inside\n";
      break;
    case Bad::kDanglingLink:
      fs::create_symlink(scratch / "no-such-target", path);
      break;
    case Bad::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Bad::kEndless:
      fs::create_symlink("/dev/zero", path);
      break;
    case Bad::kOutsideLink:
      fs::ofstream(scratch / "outside") << kOutsideText;
      fs::create_symlink("../outside", path);
      break;
  }
}

struct Outcome {
  int exitCode = -1;
  std::string hardware;  // Describe() of the decoded file
  std::string software;
};

class BadInputTest : public ::testing::TestWithParam<std::string> {};

TEST_P(BadInputTest, TheJobFinishesWithTheDefaultsAndCompleteDataFiles) {
  const std::string& name = GetParam();
  TempDir dir;
  const fs::path linux = dir.path() / "linux";
  fs::create_directory(linux);
  for (const fs::directory_entry& entry : fs::directory_iterator(kSample)) {
    fs::copy_file(entry.path(), linux / entry.path().filename());
  }
  ASSERT_TRUE(fs::is_regular_file(linux / name)) << name;

  std::map<Bad, Outcome> outcomes;
  for (const BadKind& kind : kKinds) {
    SCOPED_TRACE(name + " as " + kind.name);
    MakeBad(linux / name, kind.bad, dir.path());
    const fs::path output = dir.path() / ("out-" + std::to_string(static_cast<int>(kind.bad)));
    fs::create_directory(output);

    const test::ProcessResult run = test::RunCli({"run", "--linux-info", linux.string(), "--output", output.string()});
    Outcome& outcome = outcomes[kind.bad];
    outcome.exitCode = run.exitCode;
    ASSERT_NE(run.exitCode, -1) << "the job did not finish";

    // Without an "os" entry the job refuses the folder, as the dialog does; a
    // link leading out of the folder is no entry either.
    if (name == "os" && (kind.bad == Bad::kMissing || kind.bad == Bad::kDanglingLink || kind.bad == Bad::kEndless ||
                         kind.bad == Bad::kOutsideLink)) {
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_NE(run.err.find("Linux情報が存在しない。確認ください。"), std::string::npos) << run.err;
      EXPECT_TRUE(test::DataFiles(output).empty());
      continue;
    }
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("出力完了しました。"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("の作成に失敗しました。"), std::string::npos) << run.out;

    const std::vector<fs::path> files = test::DataFiles(output);
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& file : files) {
      EXPECT_EQ(test::Mode(file), 0600u) << file;
      std::ostringstream json;
      std::ostringstream err;
      EXPECT_TRUE(DecodeToJson(file, json, err)) << file << ": " << err.str();
    }
    // Sorted names: KZ-0-01… (software) before KZ-0-12… (hardware).
    outcome.software = test::Describe(test::DecodeFile(files[0]));
    outcome.hardware = test::Describe(test::DecodeFile(files[1]));
    EXPECT_NE(outcome.hardware.find("typeCode=12"), std::string::npos);
    EXPECT_EQ(outcome.hardware.find("OUTSIDE"), std::string::npos);
    EXPECT_EQ(outcome.software.find("outside"), std::string::npos);
    fs::remove_all(output);
  }

  // What cannot be read as a file reads as an empty file, or, where the
  // entry's presence alone decides (a dangling link is absent), as none.
  for (const BadKind& kind : kKinds) {
    if (!kind.unreadable || outcomes[kind.bad].exitCode != 0) continue;
    SCOPED_TRACE(name + " as " + kind.name);
    const Outcome& got = outcomes[kind.bad];
    const Outcome& empty = outcomes[Bad::kEmpty];
    const Outcome& missing = outcomes[Bad::kMissing];
    const bool asEmpty = got.hardware == empty.hardware && got.software == empty.software;
    const bool asMissing = got.hardware == missing.hardware && got.software == missing.software;
    EXPECT_TRUE(asEmpty || asMissing) << got.hardware << "\nempty file:\n" << empty.hardware;
  }
}

// `decode` named at something that is not a data file: a reason and exit 1,
// never a hang, an endless read or an uncaught exception.
TEST(BadDecodeInput, WhatIsNotADataFileIsRefusedWithAReason) {
  TempDir dir;
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir.path() / "zero.dat";
  fs::create_symlink("/dev/zero", zero);
  const fs::path dangling = dir.path() / "dangling.dat";
  fs::create_symlink(dir.path() / "no-such-target", dangling);
  // Sparse: it takes no disk space, and its size alone rules it out.
  const fs::path huge = dir.path() / "huge.dat";
  fs::ofstream(huge).close();
  fs::resize_file(huge, std::uintmax_t{300} * 1024 * 1024);
  const fs::path junk = dir.Write("junk.dat", std::string("\0\xff\x01junk\n", 8));

  const std::pair<fs::path, std::string> cases[] = {
      {folder, "not a regular file"},          {fifo, "not a regular file"},        {zero, "not a regular file"},
      {dangling, "No such file or directory"}, {huge, "larger than any data file"}, {junk, "not a data file"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path.filename().string());
    const test::ProcessResult run = test::RunCli({"decode", path.string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryInputFile, BadInputTest, ::testing::ValuesIn(kInputNames),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace dornaset
