// run --batch on the archives the collector writes, read as they come.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

#include "cli/CliSupport.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::Cli;
using test::CopySample;
using test::DataFiles;
using test::kSamples;
using test::Lines;
using test::ProcessResult;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::WithoutTraceLines;

// `folder` as `collect-linux-info --tar` packs it: one top folder, whose
// name (`linux-info-HOST` there) need not be the archive's.
void Pack(const fs::path& folder, const std::string& top, const fs::path& archive) {
  const fs::path staging = archive.parent_path() / (".staging-" + top);
  CopySample(folder.filename().string(), staging / top);
  const ProcessResult tar = RunProcess({"/bin/tar", "-czf", archive.string(), "-C", staging.string(), top});
  ASSERT_EQ(tar.exitCode, 0) << tar.err;
  fs::remove_all(staging);
}

TEST(CliArchives, ABatchOfArchivesWritesTheSameDataFilesAsTheUnpackedFolders) {
  const std::vector<std::string> env = {"TZ=Asia/Tokyo", "DORNASET_FIXED_TIME=1700000000"};
  TempDir folders, archives, fromFolders, fromArchives, tmp;
  const std::vector<std::string> samples = {"centos79_hp_dl180g6", "debian10_virtualbox_3nic_dvd",
                                            "thismachine_debian12_vm"};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::string machine = "machine" + std::to_string(i);
    CopySample(samples[i], folders.path() / machine);
    Pack(kSamples / samples[i], "linux-info-" + samples[i], archives.path() / (machine + ".tar.gz"));
  }
  const ProcessResult plain =
      Cli({"run", "--batch", folders.path().string(), "--output", fromFolders.path().string()}, env);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  std::vector<std::string> archiveEnv = env;
  archiveEnv.push_back("TMPDIR=" + tmp.path().string());
  const ProcessResult packed =
      Cli({"run", "--batch", archives.path().string(), "--output", fromArchives.path().string()}, archiveEnv);
  ASSERT_EQ(packed.exitCode, 0) << packed.err;

  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::string machine = "machine" + std::to_string(i);
    SCOPED_TRACE(machine);
    // Named after the archive, not after the folder inside it.
    const std::vector<fs::path> expected = DataFiles(fromFolders.path() / machine);
    const std::vector<fs::path> got = DataFiles(fromArchives.path() / machine);
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t f = 0; f < 2; ++f) {
      EXPECT_EQ(got[f].filename(), expected[f].filename());
      EXPECT_EQ(ReadFileBytes(got[f]), ReadFileBytes(expected[f])) << got[f];
    }
  }
  // Every archive's temporary folder went with its job.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// One JSON document's skipped archives and jobs, a line each.
constexpr char kBatchFromJson[] = R"(
import json, sys
document = json.load(open(sys.argv[1], encoding="utf-8"))
print(document["ok"])
for archive in document["skippedArchives"]:
    print("skipped", archive.rsplit("/", 1)[1])
for job in document["jobs"]:
    print(job["name"], job["linuxInfo"].rsplit("/", 1)[1], job["result"], job["reason"], len(job["files"]))
)";

TEST(CliArchives, AFolderWinsOverItsArchiveAndAnUnsafeArchiveIsAFailedJob) {
  TempDir parent, sites, out, dir;
  CopySample("centos79_hp_dl180g6", parent.path() / "web01");
  parent.Write("web01/hostname", "from-the-folder\n");
  Pack(kSamples / "debian10_virtualbox_3nic_dvd", "web01", parent.path() / "web01.tar.gz");
  Pack(kSamples / "debian10_virtualbox_3nic_dvd", "linux-info-db", parent.path() / "server.tar.gz");
  // A link to a file of this machine: the archive is refused as a whole.
  CopySample("centos79_hp_dl180g6", dir.path() / "evil");
  fs::create_symlink("/etc/passwd", dir.path() / "evil" / "hostname2");
  ASSERT_EQ(
      RunProcess({"/bin/tar", "-czf", (parent.path() / "evil.tar.gz").string(), "-C", dir.path().string(), "evil"})
          .exitCode,
      0);
  // Not jobs: a log beside the archives, an archive still being written
  // under a hidden name, a plain tar.
  parent.Write("web02.log", "not collected: dmidecode\n");
  parent.Write(".web02.tar.gz.part", "half");
  Pack(kSamples / "debian10_virtualbox_3nic_dvd", "x", parent.path() / ".hidden.tar.gz");
  // A folder given with --linux-info takes the archive's name first.
  CopySample("centos79_hp_dl180g6", sites.path() / "server");

  const ProcessResult r = Cli({"run", "--json", "--linux-info", (sites.path() / "server").string(), "--batch",
                               parent.path().string(), "--output", out.path().string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const ProcessResult parsed = test::Python(kBatchFromJson, dir.Write("summary.json", WithoutTraceLines(r.out)));
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err << r.out;
  const std::vector<std::string> lines = Lines(parsed.out);
  ASSERT_EQ(lines.size(), 6u) << parsed.out;
  EXPECT_EQ(lines[0], "False");
  EXPECT_EQ(lines[1], "skipped web01.tar.gz");
  EXPECT_EQ(lines[2], "server server done None 2");
  EXPECT_EQ(lines[3].rfind("evil evil.tar.gz failed archive not read: ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "server-2 server.tar.gz done None 2");
  EXPECT_EQ(lines[5], "web01 web01 done None 2");
  EXPECT_NE(r.err.find("dornaset-cli: evil: archive not read: "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out.path() / "evil"));
  EXPECT_FALSE(fs::exists(out.path() / "x"));

  // The text summary says the same, the skipped archive on a line of its own.
  TempDir out2;
  const ProcessResult text = Cli({"run", "--batch", parent.path().string(), "--output", out2.path().string()});
  EXPECT_EQ(text.exitCode, 1);
  const std::string shown = WithoutTraceLines(text.out);
  EXPECT_NE(
      shown.find("\nskipped " + (parent.path() / "web01.tar.gz").string() + ": the folder of the same name is used\n"),
      std::string::npos)
      << shown;
  bool evilRow = false;
  for (const std::string& line : Lines(shown)) {
    if (line.rfind("evil ", 0) == 0) evilRow = line.find(" failed  archive not read: ") != std::string::npos;
  }
  EXPECT_TRUE(evilRow) << shown;
}

}  // namespace
}  // namespace dornaset
