// dornaset-cli run without a server: what the operator reads, on which
// stream, and what lands in the output folders.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "datafile/Kz20Reader.h"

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
using test::TempDir;
using test::WithoutTraceLines;

// The stage lines a local job prints on standard output, in this order, before the paths of the
// files it wrote.
const std::vector<std::string> kLocalStages = {"準備完了",
                                               "実行開始...",
                                               "WMI情報読込み中...",
                                               "WMI情報作成完了",
                                               "ソフトウェア情報読込み中...",
                                               "ソフトウェア情報作成完了",
                                               "出力完了しました。"};

// Decodes a whole output file and returns the host name from its header. When two source folders
// share a name, this is how the test tells which machine each file came from.
std::string HostOf(const fs::path& dataFile) {
  return DecodeEncryptedDataFile(ReadFileBytes(dataFile)).header.hostName;
}

// Runs each invalid invocation in the table, then a missing --config on its own. Finally it checks
// that none of these runs left a KZ file or operations.log in dir, which is also the output folder
// the cases use.
TEST(CliInput, EachProblemIsTheSystemsMessageThenOneEnglishLineNamingThePath) {
  TempDir dir;
  // This folder has a hostname but no "os" file, which is what the CLI requires of a Linux
  // information folder.
  fs::create_directories(dir.path() / "no-os");
  dir.Write("no-os/hostname", "h\n");
  // A plain file, given where a folder is expected so that the "not a folder" reason is reported.
  const fs::path file = dir.Write("a-file", "x");
  // Nothing in it is a job: a plain file, a log, a hidden archive.
  const fs::path nothing = dir.path() / "nothing";
  // None of these three entries counts as a job, so the batch has nothing to run.
  dir.Write("nothing/notes.txt", "x");
  dir.Write("nothing/web01.log", "x");
  dir.Write("nothing/.web01.tar.gz", "x");
  // A real sample, so that the input check passes and the output checks are reached.
  const std::string sample = (kSamples / "centos79_hp_dl180g6").string();
  // An existing folder, so that the cases that fail on their input do not also fail on the output
  // folder.
  const std::string out = dir.path().string();
  const std::string noLinux = "Linux情報が存在しない。確認ください。";
  const std::string noOutput = "出力フォルダを指定してください。";
  // message is always compared with the first stderr line. An empty reason leaves the second line
  // unchecked, and the line count is then only required to be at least two.
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the system's own, first line
    std::string reason;   // the second line
  };
  // The sixth case has both a bad input and no --output, yet it reports noLinux: the input is
  // checked before the output. Output problems appear only once the sample has passed.
  const std::vector<Case> cases = {
      {{"run", "--output", out},
       noLinux,
       "dornaset-cli: no Linux information folder given: run needs --linux-info DIR, --batch PARENT or --host HOST"},
      {{"run", "--batch", nothing.string(), "--output", out},
       noLinux,
       "dornaset-cli: " + nothing.string() + ": no sub-folders or .tar.gz archives in it (--batch)"},
      {{"run", "--linux-info", (dir.path() / "missing").string(), "--output", out},
       noLinux,
       "dornaset-cli: " + (dir.path() / "missing").string() + ": no such folder"},
      {{"run", "--linux-info", file.string(), "--output", out},
       noLinux,
       "dornaset-cli: " + file.string() + ": not a folder"},
      {{"run", "--linux-info", (dir.path() / "no-os").string(), "--output", out},
       noLinux,
       "dornaset-cli: " + (dir.path() / "no-os").string() + ": no \"os\" file in it: not a Linux information folder"},
      // The folder is checked first, as in the window.
      {{"run", "--linux-info", (dir.path() / "no-os").string()},
       noLinux,
       "dornaset-cli: " + (dir.path() / "no-os").string() + ": no \"os\" file in it: not a Linux information folder"},
      {{"run", "--linux-info", sample},
       noOutput,
       "dornaset-cli: no output folder given: a job without a configuration needs --output DIR"},
      {{"run", "--linux-info", sample, "--output", (dir.path() / "missing").string()},
       noOutput,
       "dornaset-cli: " + (dir.path() / "missing").string() + ": no such folder"},
      {{"run", "--linux-info", sample, "--output", file.string()},
       noOutput,
       "dornaset-cli: " + file.string() + ": not a folder"},
      {{"run", "--batch", sample, "--batch-is-not-repeated-here"},
       "dornaset-cli: run: unknown option --batch-is-not-repeated-here",
       ""},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.reason << r.err;
    EXPECT_EQ(r.out, "") << c.reason;
    const std::vector<std::string> lines = Lines(r.err);
    // An ASSERT inside the loop returns from the whole test, so a failure here skips the remaining
    // cases and the checks after the loop.
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], c.message);
    // With a reason, exactly two lines are required. The unknown-option case must still print a
    // second line, but its text and the total count are left open.
    if (!c.reason.empty()) {
      EXPECT_EQ(lines[1], c.reason);
      EXPECT_EQ(lines.size(), 2u) << r.err;
    }
  }
  // A missing configuration file is reported differently from the table cases. It is one stderr
  // line with no system message before it, compared whole, trailing newline included.
  const ProcessResult config = Cli({"run", "--linux-info", sample, "--config", (dir.path() / "none.ini").string()});
  EXPECT_EQ(config.exitCode, 2);
  EXPECT_EQ(config.err,
            "dornaset-cli: " + (dir.path() / "none.ini").string() + ": no such configuration file (--config)\n");
  EXPECT_TRUE(DataFiles(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir.path() / "operations.log"));
}

// A successful local job exits 0, writes nothing on standard error, and prints the stages followed
// by one path per file.
TEST(CliRun, ALocalJobPrintsItsStagesAndThenThePathOfEachFileItWrote) {
  TempDir out;
  const ProcessResult r = Cli(
      {"run", "--linux-info", (kSamples / "debian10_virtualbox_3nic_dvd").string(), "--output=" + out.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<fs::path> files = DataFiles(out.path());
  ASSERT_EQ(files.size(), 2u);
  // The shared constant is copied so that appending the file paths leaves it unchanged for other
  // tests.
  std::vector<std::string> expected = kLocalStages;
  expected.push_back(files[1].string());  // the hardware file is made first
  expected.push_back(files[0].string());
  // No progress line: a local job sends nothing.
  EXPECT_EQ(Lines(WithoutTraceLines(r.out)), expected);
  // "準備完了" and "出力完了しました。" are the window's own and are not logged.
  const std::string log = ReadFileBytes(out.path() / "operations.log");
  // The log is read as raw bytes, so the check also covers the CRLF line ends inside the progress
  // record.
  EXPECT_EQ(log.find("準備完了"), std::string::npos);
  // The log still records a full 100-of-100 progress update, even though standard output shows no
  // progress line.
  EXPECT_NE(log.find("UPDATE_PROGRESS\r\nTOTAL_SIZE:100\r\nUPLOADED_SIZE:100"), std::string::npos);
}

TEST(CliRun, QuietPrintsOnlyErrors) {
  TempDir out;
  const std::string sample = (kSamples / "centos79_hp_dl180g6").string();
  const ProcessResult done = Cli({"run", "--quiet", "--linux-info", sample, "--output", out.path().string()});
  EXPECT_EQ(done.exitCode, 0) << done.err;
  // The trace lines are removed first because the encryption step prints them on standard output
  // even under --quiet.
  EXPECT_EQ(WithoutTraceLines(done.out), "");
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(DataFiles(out.path()).size(), 2u);

  // A job with a configuration that cannot make its temporary folder.
  TempDir dir;
  // A configuration file makes the job need a temporary folder, and TMPDIR below names a path that
  // does not exist, so the job fails.
  const fs::path config = dir.Write("Config.ini", "127.0.0.1\n1\n");
  const ProcessResult failed = Cli({"run", "--quiet", "--linux-info", sample, "--config", config.string()},
                                   {"TMPDIR=" + (dir.path() / "none").string()});
  // Exit 1 marks a failure inside the job, as opposed to exit 2 for bad arguments.
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "");
  // The first line is the system's message naming the folder it could not create. rfind(prefix, 0)
  // == 0 is a starts-with test on the second line.
  EXPECT_EQ(Lines(failed.err).at(0), "一時フォルダ " + (dir.path() / "none").string() + " を作成できませんでした。");
  EXPECT_EQ(Lines(failed.err).at(1).rfind("dornaset-cli: ", 0), 0u) << failed.err;
}

// A batch: a good folder, one without "os", one whose name holds a line
// break that tries to forge a summary row, and two folders of the same name
// from different sites.
class CliBatch : public ::testing::Test {
 protected:
  // fleet_ becomes the batch parent: one good copy, a folder with only a hostname, the forged
  // name, and a plain file that is not a job. sites_ gets two copies of one sample, both in
  // folders named server. Each copy's hostname is rewritten so their outputs can be told apart.
  void SetUp() override {
    CopySample("debian10_virtualbox_3nic_dvd", fleet_.path() / "a-debian");
    fs::create_directories(fleet_.path() / "c-broken");
    fleet_.Write("c-broken/hostname", "broken\n");
    fs::create_directories(fleet_.path() / kForged);
    fleet_.Write(kForged + "/hostname", "forged\n");
    fleet_.Write("not-a-folder", "x");
    CopySample("centos79_hp_dl180g6", sites_.path() / "site1" / "server");
    CopySample("centos79_hp_dl180g6", sites_.path() / "site2" / "server");
    sites_.Write("site1/server/hostname", "web-one\n");
    sites_.Write("site2/server/hostname", "web-two\n");
  }

  // Gives two --linux-info folders and a --batch in one run. The extra options are appended last,
  // for example --json.
  ProcessResult Run(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"run",
                                     "--batch",
                                     fleet_.path().string(),
                                     "--linux-info",
                                     (sites_.path() / "site1" / "server").string(),
                                     "--linux-info",
                                     (sites_.path() / "site2" / "server").string(),
                                     "--output",
                                     out_.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Cli(args);
  }

  // After the line break, the name reads like a finished summary row for server-2. Printed
  // unescaped, it would add a fake "done" row.
  const std::string kForged = "d-evil\nserver-2  forged  2      local      done    -";
  TempDir fleet_;
  TempDir sites_;
  TempDir out_;
};

TEST_F(CliBatch, EveryJobIsDoneOrFailedWithAReasonAndNoNameForgesARow) {
  const ProcessResult r = Run({});
  // Exit 1 because two of the five jobs fail, even though the other three succeed.
  EXPECT_EQ(r.exitCode, 1);
  // Every file is kept: same-named folders write into sub-folders of their own.
  EXPECT_EQ(DataFiles(out_.path() / "a-debian").size(), 2u);
  // The second folder named server writes into server-2, so neither pair of files overwrites the
  // other.
  ASSERT_EQ(DataFiles(out_.path() / "server").size(), 2u);
  ASSERT_EQ(DataFiles(out_.path() / "server-2").size(), 2u);
  // ... each pair from its own machine.
  for (const fs::path& file : DataFiles(out_.path() / "server")) EXPECT_EQ(HostOf(file), "web-one");
  for (const fs::path& file : DataFiles(out_.path() / "server-2")) EXPECT_EQ(HostOf(file), "web-two");
  // The failed job gets no output folder log of its own.
  EXPECT_FALSE(fs::exists(out_.path() / "c-broken" / "operations.log"));
  // In a batch, a failed folder is reported with the same two lines a single job gets.
  EXPECT_NE(r.err.find("Linux情報が存在しない。確認ください。\ndornaset-cli: " + (fleet_.path() / "c-broken").string() +
                       ": no \"os\" file in it: not a Linux information folder\n"),
            std::string::npos)
      << r.err;
  // The line break is shown escaped wherever the folder is named.
  EXPECT_NE(r.err.find("dornaset-cli: " + fleet_.path().string() + "/d-evil\\nserver-2  forged"), std::string::npos)
      << r.err;

  // The summary starts at its "folder" header line; the stages and paths printed before it are
  // skipped.
  const std::string out = WithoutTraceLines(r.out);
  const auto summary = out.find("\nfolder ");
  ASSERT_NE(summary, std::string::npos) << out;
  const std::vector<std::string> rows = Lines(out.substr(summary + 1));
  const std::string escaped = "d-evil\\nserver-2  forged  2      local      done    -";
  // The folder column is padded to the longest name plus two spaces, here the escaped forged name,
  // and the host column is 17 wide. For example, "web-one" (7 characters) is followed by 10
  // spaces.
  const std::size_t width = escaped.size() + 2;
  auto row = [&](const std::string& folder, const std::string& host, const std::string& rest) {
    return folder + std::string(width - folder.size(), ' ') + host + std::string(17 - host.size(), ' ') + rest;
  };
  // The batch folders are sorted by name: a-debian, then c-broken, then d-evil. Failed jobs show
  // "-" for the host and upload, with 0 files.
  EXPECT_EQ(rows,
            (std::vector<std::string>{
                row("folder", "host", "files  upload     result  reason"),
                // The --linux-info folders first, then the batch's in name order.
                row("server", "web-one", "2      local      done    -"),
                row("server-2", "web-two", "2      local      done    -"),
                row("a-debian", "debian1-pruebas", "2      local      done    -"),
                row("c-broken", "-", "0      -          failed  no \"os\" file in it: not a Linux information folder"),
                row(escaped, "-", "0      -          failed  no \"os\" file in it: not a Linux information folder"),
            }))
      << out;
}

// One line per job, from the JSON document as a script would read it.
constexpr char kJobsFromJson[] = R"(
import json, sys
document = json.load(open(sys.argv[1], encoding="utf-8"))
print(document["ok"])
for job in document["jobs"]:
    print(repr(job["name"]), job["result"], job["reason"], job["host"], len(job["files"]), job["upload"],
          job["deliveredTo"], job["outputFolder"] is not None)
)";

// With --json, standard output, once the trace lines are removed, must parse as one JSON document.
// The exit code is still 1 and "ok" is false because of the two failures.
TEST_F(CliBatch, JsonIsTheOnlyThingOnStandardOutputAndScriptsCanReadIt) {
  const ProcessResult r = Run({"--json"});
  EXPECT_EQ(r.exitCode, 1);
  TempDir dir;
  // Only the filtered standard output is written to the file that python reads.
  const ProcessResult parsed = test::Python(kJobsFromJson, dir.Write("summary.json", WithoutTraceLines(r.out)));
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err << r.out;
  const std::string noOs = "no \"os\" file in it: not a Linux information folder";
  // The forged name comes back through repr() with a real line break, so the JSON keeps the raw
  // name rather than the escaped form. Done jobs have a null reason and an output folder; failed
  // ones have neither.
  EXPECT_EQ(Lines(parsed.out),
            (std::vector<std::string>{
                "False",
                "'server' done None web-one 2 local None True",
                "'server-2' done None web-two 2 local None True",
                "'a-debian' done None debian1-pruebas 2 local None True",
                "'c-broken' failed " + noOs + " None 0 None None False",
                "'d-evil\\nserver-2  forged  2      local      done    -' failed " + noOs + " None 0 None None False",
            }))
      << r.out;
  // The stages went to standard error instead.
  EXPECT_NE(r.err.find("準備完了\n"), std::string::npos);
  // In JSON mode, the "==" header that starts each batch job also moves to standard error.
  EXPECT_NE(r.err.find("== " + fleet_.path().string() + "/a-debian\n"), std::string::npos);
}

// Even for a single job, the JSON summary lists the output folder and every file it wrote.
TEST(CliRun, AJsonSummaryOfOneJobNamesItsFiles) {
  TempDir out;
  const ProcessResult r = Cli(
      {"run", "--json", "--linux-info", (kSamples / "centos79_hp_dl180g6").string(), "--output", out.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  TempDir dir;
  const ProcessResult job = test::Python(
      "import json, sys\n"
      "job = json.load(open(sys.argv[1]))['jobs'][0]\n"
      "print(job['result']); print(job['outputFolder']); print('\\n'.join(job['files']))\n",
      dir.Write("summary.json", WithoutTraceLines(r.out)));
  ASSERT_EQ(job.exitCode, 0) << job.err;
  const std::vector<fs::path> files = DataFiles(out.path());
  ASSERT_EQ(files.size(), 2u);
  // The files are listed hardware first (KZ-0-12, files[1]), then software, the same order a local
  // job prints them.
  EXPECT_EQ(Lines(job.out),
            (std::vector<std::string>{"done", out.path().string(), files[1].string(), files[0].string()}));
}

// Disabled until the encryption step takes a target for its trace: it still
// prints the lines on standard output itself.
TEST(CliRun, TheEncryptionTraceGoesToStandardErrorAndOnlyWithVerbose) {
  const std::string sample = (kSamples / "centos79_hp_dl180g6").string();
  TempDir out;
  const ProcessResult plain = Cli({"run", "--linux-info", sample, "--output", out.path().string()});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // WithoutTraceLines rebuilds the text with a newline after each line. Equality therefore also
  // requires standard output to be empty or end in a newline.
  EXPECT_EQ(plain.out, WithoutTraceLines(plain.out));
  EXPECT_EQ(plain.err, "");

  const ProcessResult verbose = Cli({"run", "--verbose", "--linux-info", sample, "--output", out.path().string()});
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  EXPECT_EQ(verbose.out, WithoutTraceLines(verbose.out));
  const std::vector<std::string> trace = {
      "A hash object has been created. ", "The password has been added to the hash. ",
      "An encryption key is derived from the password hash. ", "Memory has been allocated for the buffer. "};
  std::vector<std::string> twice = trace;
  twice.insert(twice.end(), trace.begin(), trace.end());
  // The four trace lines appear once for each of the two data files, and nothing else is on
  // standard error.
  EXPECT_EQ(Lines(verbose.err), twice);

  // Standard output is parsed here without removing any trace lines first.
  const ProcessResult json = Cli({"run", "--json", "--linux-info", sample, "--output", out.path().string()});
  TempDir dir;
  const ProcessResult parsed =
      test::Python("import json, sys; json.load(open(sys.argv[1]))", dir.Write("s.json", json.out));
  EXPECT_EQ(parsed.exitCode, 0) << json.out;
}

}  // namespace
}  // namespace dornaset
