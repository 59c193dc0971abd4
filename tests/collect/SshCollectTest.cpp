/*
 * Runs the ssh collection end to end against the test ssh servers named by environment variables.
 * Every target is this same machine, so each collected folder is compared with one local run of
 * tools/collect-linux-info. That run is made once per suite into the shared folder "here", and
 * ExpectThisMachine does the comparison. The tests check each host's outcome: its failure kind,
 * detail text, folder and log. They also check that a failed host leaves only its log behind.
 * Setting, Host and TestOptions build the inputs, while Names, CountLines and LineStarting read
 * the results.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "collect/CollectorScript.h"
#include "collect/SshCollector.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace dornaset::collect {
namespace {

namespace fs = boost::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// Reads a required environment variable. If it is missing or empty, a non-fatal failure is
// recorded and an empty string is returned, so the test goes on and fails on its own checks.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: run the tests through scripts/test, or start the servers with "
                  << "tests/servers/start DIR and source the variables it prints";
    return {};
  }
  return value;
}

// Parses a host as a user would write it. A parse failure is recorded, but the default-constructed
// host is still returned.
SshHost Host(const std::string& given) {
  SshHost host;
  std::string error;
  EXPECT_TRUE(ParseHost(given, host, error)) << error;
  return host;
}

// Every test uses the ssh config of the test servers and four jobs, so several hosts in one call
// can run at the same time.
SshCollectOptions TestOptions() {
  SshCollectOptions options;
  options.sshConfig = fs::path(Setting("DORNASET_SSH_CONFIG"));
  options.jobs = 4;
  return options;
}

// Sorting makes comparisons independent of the order in which the directory is iterated.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Counts the lines that begin with prefix, and the empty default prefix counts every line. A last
// line without a newline still counts, and empty text gives 0. Example: "a\nb" with prefix "a"
// gives 1, because the first line matches and the second does not.
std::size_t CountLines(const std::string& text, const std::string& prefix = "") {
  std::size_t count = 0;
  for (std::size_t start = 0; start < text.size();) {
    // On the last line find returns npos, which is clipped to the size so that start moves past
    // the end and the loop stops.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (text.compare(start, prefix.size(), prefix) == 0) ++count;
    start = end + 1;
  }
  return count;
}

// Searches for prefix just after a newline, so callers prepend "\n" to let the first line match.
// Returns the whole line, or an empty string if none is found. When the match is the last line and
// has no newline, the length passed to substr is huge, and substr clamps it to the end of the
// text.
std::string LineStarting(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find("\n" + prefix);
  if (at == std::string::npos) return {};
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The collector run here, directly: what a collection of this machine over
// ssh must match.
class SshCollect : public ::testing::Test {
 protected:
  // Writes the reference collection for the whole suite into "here", inside a folder that lives
  // until TearDownTestSuite.
  static void SetUpTestSuite() {
    local_ = new TempDir;
    const test::ProcessResult run =
        test::RunProcess({"/bin/sh", std::string(DORNASET_SOURCE_DIR) + "/tools/collect-linux-info", "-o",
                          (local_->path() / "here").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  // Resets the pointer so that a later setup starts from null.
  static void TearDownTestSuite() {
    delete local_;
    local_ = nullptr;
  }
  static fs::path Here() { return local_->path() / "here"; }

  // Compares only facts that stay the same between runs. These are the hostname bytes, the number
  // of processor entries, the MemTotal line and the number of lines in app.
  static void ExpectThisMachine(const fs::path& folder) {
    const std::string cpu = ReadFileBytes(folder / "cpu");
    EXPECT_EQ(ReadFileBytes(folder / "hostname"), ReadFileBytes(Here() / "hostname"));
    EXPECT_EQ(CountLines(cpu, "processor"), CountLines(ReadFileBytes(Here() / "cpu"), "processor"));
    // Ties the processor count to the kernel's configured CPU count, not only to the other
    // collection.
    EXPECT_EQ(CountLines(cpu, "processor"), static_cast<std::size_t>(::sysconf(_SC_NPROCESSORS_CONF)));
    EXPECT_EQ(LineStarting("\n" + ReadFileBytes(folder / "mem"), "MemTotal:"),
              LineStarting("\n" + ReadFileBytes(Here() / "mem"), "MemTotal:"));
    // Without this check, two collections both lacking MemTotal would pass the equality above with
    // two empty strings.
    EXPECT_FALSE(LineStarting("\n" + ReadFileBytes(folder / "mem"), "MemTotal:").empty());
    EXPECT_EQ(CountLines(ReadFileBytes(folder / "app")), CountLines(ReadFileBytes(Here() / "app")));
    // Requires app to have more than 10 lines, so that two empty files cannot pass as equal.
    EXPECT_GT(CountLines(ReadFileBytes(folder / "app")), 10u);
  }

  static TempDir* local_;
};

TempDir* SshCollect::local_ = nullptr;

TEST_F(SshCollect, EachHostEndsDoneOrFailedWithItsReason) {
  // The root login cases run only when the test itself runs as root. Otherwise they are left out,
  // with a note on stderr.
  const bool root = ::getuid() == 0;
  const std::string port = Setting("DORNASET_SSHD_PORT");
  struct Case {
    std::string given;
    HostFailure failure;
    std::string detail;  // a part of it
  };
  // Pairs each host with its expected failure kind and part of its detail. An empty detail matches
  // anything, because find("") returns 0.
  std::vector<Case> cases = {
      {"dornaset-user", HostFailure::kNone, ""},
      {"dornaset-user", HostFailure::kNone, ""},  // twice: a folder of its own
      {"dornaset-closed", HostFailure::kUnreachable, "Connection refused"},
      {"dornaset-wrong-key", HostFailure::kAuthentication, "Permission denied"},
      {"dornaset-changed-host-key", HostFailure::kHostKeyChanged, "has changed"},
      {"dornaset-unknown-host-key", HostFailure::kHostKeyUnknown, "host key is known"},
  };
  if (root) {
    cases.push_back({"dornaset-root", HostFailure::kNone, ""});
    // Reaches the same server by address with an explicit port, which covers the user@host:port
    // form and the folder name made from it.
    cases.push_back({"root@127.0.0.1:" + port, HostFailure::kNone, ""});
  } else {
    std::cerr << "not root: the root login cases are left out\n";
  }
  std::vector<SshHost> hosts;
  for (const Case& c : cases) hosts.push_back(Host(c.given));

  TempDir out;
  std::multiset<std::string> finished;
  // The callback runs once per finished host. A multiset is used because the same given name
  // appears twice and both runs must be reported.
  const auto outcomes =
      CollectOverSsh(hosts, out.path(), TestOptions(), [&](const HostOutcome& o) { finished.insert(o.host.given); });
  ASSERT_EQ(outcomes.size(), cases.size());
  std::multiset<std::string> given;
  for (const Case& c : cases) given.insert(c.given);
  EXPECT_EQ(finished, given);

  std::set<std::string> expectedNames;
  // Outcomes are indexed alongside cases, so CollectOverSsh must return them in input order.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const HostOutcome& o = outcomes[i];
    SCOPED_TRACE(cases[i].given);
    EXPECT_EQ(o.failure, cases[i].failure) << o.reason << ": " << o.detail << "\nlog: " << ReadFileBytes(o.log);
    EXPECT_EQ(o.ok, cases[i].failure == HostFailure::kNone);
    EXPECT_NE(o.detail.find(cases[i].detail), std::string::npos) << o.detail;
    // The folder path is always out/name, even for a failed host, whose folder must then not
    // exist.
    EXPECT_EQ(o.folder, out.path() / o.name);
    EXPECT_EQ(fs::exists(o.folder), o.ok);
    EXPECT_TRUE(fs::is_regular_file(o.log));
    // Every host leaves a log named after it, whether it succeeded or not, and only successful
    // hosts also add a folder.
    expectedNames.insert(o.name + ".log");
    if (o.ok) {
      expectedNames.insert(o.name);
      ExpectThisMachine(o.folder);
      // Collector warnings go to the log, never into the folder.
      EXPECT_EQ(Names(o.folder), Names(Here()));
    }
  }
  // The second run of the same host gets the suffix "-2" rather than sharing the first run's
  // folder.
  EXPECT_EQ(outcomes[1].name, "dornaset-user-2");
  if (root) {
    // The colon before the port becomes an underscore in the name.
    EXPECT_EQ(outcomes.back().name, "root@127.0.0.1_" + port);
  }
  const std::vector<std::string> names = Names(out.path());
  // The output must hold exactly the expected logs and folders, with no leftover staging folders.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expectedNames);
}

TEST_F(SshCollect, BrokenCollectorsAndHostileStreamsLeaveNoFolder) {
  // A random path that the absolute-path case aims its file at. If it exists after any case,
  // something was written outside the output folder.
  const std::string victim = (fs::temp_directory_path() / fs::unique_path("dornaset-victim-%%%%%%%%")).string();
  struct Case {
    const char* name;
    std::string script;
    HostFailure failure;
    std::string detail;
  };
  const std::string real(CollectorScript());
  // Sends the first 20000 bytes of a tar stream that holds a 50000-byte file, so the stream ends
  // inside that file's data.
  const std::string partial =
      "d=$(mktemp -d); head -c 50000 /dev/zero >\"$d/app\"; tar -cf - -C \"$d\" app | head -c 20000; rm -rf \"$d\"; ";
  // Covers a collector that exits with an error message and the real script with PATH emptied so
  // that tar cannot be found. Also covers a cut stream followed either by exit 0 or by the shell
  // killing itself, and streams that carry a symlink, a ../ path, or an absolute path rewritten by
  // --transform to the victim path.
  const std::vector<Case> cases = {
      {"collector fails", "echo 'collector broke' >&2; exit 4\n", HostFailure::kCollectorFailed,
       "exit status 4: collector broke"},
      {"no tar", "PATH=/nonexistent\n" + real, HostFailure::kNoTar, "no tar on this machine"},
      {"cut, then success", partial + "exit 0\n", HostFailure::kCutOff, "cut off"},
      {"cut by the end of the shell", partial + "kill -9 $$\n", HostFailure::kCutOff, "Killed"},
      {"symbolic link",
       "d=$(mktemp -d); mkdir \"$d/f\"; ln -s /etc/shadow \"$d/f/hostname\"; tar -cf - -C \"$d\" f; rm -rf \"$d\"\n",
       HostFailure::kUnsafeStream, "symbolic link"},
      {"dot dot", "d=$(mktemp -d); mkdir \"$d/f\"; echo x >\"$d/x\"; tar -cPf - -C \"$d/f\" ../x; rm -rf \"$d\"\n",
       HostFailure::kUnsafeStream, ".."},
      {"absolute path",
       "d=$(mktemp -d); echo x >\"$d/x\"; tar -cPf - \"$d/x\" --transform 's|.*|" + victim + "|'; rm -rf \"$d\"\n",
       HostFailure::kUnsafeStream, "absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    SshCollectOptions options = TestOptions();
    // The script replaces the text that the remote sh reads.
    options.script = c.script;
    const auto outcomes = CollectOverSsh({Host("dornaset-user")}, out.path(), options);
    ASSERT_EQ(outcomes.size(), 1u);
    const HostOutcome& o = outcomes.front();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.failure, c.failure) << o.reason << ": " << o.detail << "\nlog: " << ReadFileBytes(o.log);
    EXPECT_NE(o.detail.find(c.detail), std::string::npos) << o.detail;
    // Whatever the failure, only the host's log remains in the output folder.
    EXPECT_EQ(Names(out.path()), std::vector<std::string>{"dornaset-user.log"});
    EXPECT_FALSE(fs::exists(victim));
  }
}

// A host that connects and then never finishes (a collector stuck on a dead
// mount, say) ends at its time limit, before and after its first bytes.
TEST_F(SshCollect, AHostThatNeverFinishesEndsAtItsTimeLimit) {
  // 700 bytes goes past the first 512-byte header but is short of a complete stream, so the host
  // stalls after sending some data.
  const std::string partial = "d=$(mktemp -d); echo x >\"$d/hostname\"; tar -cf - -C \"$d\" hostname | head -c 700; ";
  // The first script sends nothing before it hangs, and the second sends part of a stream first.
  // Both must end at the limit.
  for (const std::string& script : {std::string("sleep 60\n"), partial + "sleep 60\n"}) {
    SCOPED_TRACE(script);
    TempDir out;
    SshCollectOptions options = TestOptions();
    options.script = script;
    // A 3-second limit, against the scripts' 60-second sleep.
    options.hostTimeout = std::chrono::seconds(3);
    // Uses the steady clock, so that changes to the wall clock do not affect the measured time.
    const auto started = std::chrono::steady_clock::now();
    const auto outcomes = CollectOverSsh({Host("dornaset-user")}, out.path(), options);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes.front().ok);
    EXPECT_EQ(outcomes.front().failure, HostFailure::kTimedOut) << outcomes.front().detail;
    EXPECT_EQ(outcomes.front().reason, "timed out");
    // Well before the collector's own minute: the limit, not the host, ended it.
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(Names(out.path()), std::vector<std::string>{"dornaset-user.log"});
  }
}

TEST_F(SshCollect, AnExistingFolderIsNeitherReplacedNorCollectedAgain) {
  TempDir out;
  // Creates the host's folder with a marker file before the run. The run must fail as local and
  // leave the marker unchanged.
  out.Write("dornaset-user/hostname", "earlier\n");
  const auto outcomes = CollectOverSsh({Host("dornaset-user")}, out.path(), TestOptions());
  EXPECT_EQ(outcomes.front().failure, HostFailure::kLocal);
  EXPECT_NE(outcomes.front().detail.find("already exists"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(out.path() / "dornaset-user" / "hostname"), "earlier\n");
}

}  // namespace
}  // namespace dornaset::collect
