/*
 * Drives dornaset-cli's collect command and run --host against a test sshd whose settings come
 * from environment variables, and checks the folders, data files and summary rows the CLI leaves.
 * Setting reads those variables and records a failure when one is missing. LineOf picks a host's
 * row from the summary. DataFiles, HostOf and ThisHost compare the host name decoded from each KZ
 * data file with this machine's own, because the test sshd collects from the machine running the
 * tests. Bad command lines must exit 2 before any connection is made.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "datafile/Kz20Reader.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "webdav/DavServers.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::ProcessResult;
using test::RunProcess;
using test::TempDir;

// DORNASET_BIN_DIR is a macro supplied at compile time; the binary is expected in that folder.
const std::string kCli = std::string(DORNASET_BIN_DIR) + "/dornaset-cli";

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  // An unset or empty variable records a non-fatal failure and returns an empty string, so the
  // test keeps running and fails later at its own checks.
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: start the servers with tests/servers/start DIR and source its variables";
    return {};
  }
  return value;
}

// The last line of `text` that begins with `start` and a space.
std::string LineOf(const std::string& text, const std::string& start) {
  // Each match overwrites found, so the last matching line wins. The space added to start keeps
  // web01 from matching a row for web010.
  std::string found;
  for (std::size_t at = 0; at < text.size();) {
    // min() covers a last line with no newline, where find returns npos.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.rfind(start + " ", 0) == 0) found = line;
    at = end + 1;
  }
  return found;
}

// Takes args by value, so the binary path can be put in front without changing the caller's list.
ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), kCli);
  return RunProcess(args);
}

TEST(CollectCommand, BadCommandLinesExitTwoBeforeConnecting) {
  TempDir dir;
  dir.Write("bad-hosts", "web01\nweb02:port\n");
  dir.Write("empty-hosts", "# nobody yet\n\n");
  const std::string out = (dir.path() / "out").string();
  // Each case pairs the arguments with the exact first line expected on standard error.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"collect", "--host", "web01"}, "dornaset-cli: collect: no output folder given: collect needs --output DIR"},
      {{"collect", "--output", out}, "dornaset-cli: collect: no host given: collect needs --host HOST or --hosts FILE"},
      {{"collect", "--host", "web01:99999", "--output", out}, "dornaset-cli: collect: --host: bad port in web01:99999"},
      {{"collect", "--host", "-oProxyCommand=x", "--output", out},
       "dornaset-cli: collect: --host: a host or user may not begin with '-': -oProxyCommand=x"},
      // A name that would steer the terminal is shown escaped.
      {{"collect", "--host", "web\x1b[2J01", "--output", out},
       "dornaset-cli: collect: --host: space or control character in host web\\x1B[2J01"},
      {{"collect", "--host", "web01", "--output"}, "dornaset-cli: collect: --output needs a value: --output DIR"},
      {{"collect", "--hosts", (dir.path() / "bad-hosts").string(), "--output", out},
       "dornaset-cli: " + (dir.path() / "bad-hosts").string() + ":2: bad port in web02:port (--hosts)"},
      {{"collect", "--hosts", (dir.path() / "none").string(), "--output", out},
       "dornaset-cli: cannot read hosts file " + (dir.path() / "none").string() + " (--hosts)"},
      {{"collect", "--hosts", (dir.path() / "empty-hosts").string(), "--output", out},
       "dornaset-cli: " + (dir.path() / "empty-hosts").string() + ": no host in it (--hosts)"},
      {{"collect", "--host", "web01", "--output", out, "--jobs", "0"},
       "dornaset-cli: collect: --jobs needs a whole number of hosts from 1 to 256, not \"0\""},
      {{"collect", "--host", "web01", "--output", out, "--jobs", "x"},
       "dornaset-cli: collect: --jobs needs a whole number of hosts from 1 to 256, not \"x\""},
      {{"collect", "--host", "web01", "--output", out, "--ssh-config", (dir.path() / "none").string()},
       "dornaset-cli: " + (dir.path() / "none").string() + ": no such ssh configuration file (--ssh-config)"},
      {{"collect", "--host", "web01", "--output", out, "--no-such"}, "dornaset-cli: collect: unknown option --no-such"},
      {{"collect", "--host", "web01", "--output", out, "extra"},
       "dornaset-cli: collect: unexpected argument \"extra\" (a host is given as --host HOST)"},
      {{"collect", "--host", "web01", "--output", out, "--sudo=yes"}, "dornaset-cli: collect: --sudo takes no value"},
  };
  for (const Case& c : cases) {
    // The last argument labels the case in failure output.
    SCOPED_TRACE(c.args.back());
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "");
    // Only the first line of standard error is compared; usage text may follow it.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message) << r.err;
    // A usage error is followed by the usage; an input error stands alone.
    const bool usage = c.message.rfind("dornaset-cli: collect: ", 0) == 0;
    EXPECT_EQ(r.err.find("usage: dornaset-cli ") != std::string::npos, usage) << r.err;
    // No rejected command line may create the output folder, which shows that each one fails
    // before doing any work.
    EXPECT_FALSE(fs::exists(out));
  }
}

// The command as an operator runs it against the test sshd: the collected
// folder is this machine's, it runs through `run --batch`, and a failed host
// shows its reason and makes the exit status 1.
TEST(CollectCommand, CollectsThenRunsAsABatch) {
  const std::string config = Setting("DORNASET_SSH_CONFIG");
  const std::string port = Setting("DORNASET_SSHD_PORT");
  const std::string user = Setting("DORNASET_SSH_USER");
  TempDir dir;
  const fs::path out = dir.path() / "collected";
  // A comment line and one host, dornaset-closed, which is expected to be unreachable; together
  // with --host this makes two jobs.
  dir.Write("hosts", "# test fleet\ndornaset-closed\n");
  const ProcessResult r =
      Cli({"collect", "--host", user + "@127.0.0.1:" + port, "--hosts", (dir.path() / "hosts").string(), "--ssh-config",
           config, "--output", out.string(), "--jobs", "2", "--ssh-option", "ConnectTimeout=5"});
  // Exit status is 1 because the closed host fails, even though the other host is collected.
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // A host given as user@address:port gets a folder whose name replaces the colon with an
  // underscore.
  const std::string folder = user + "@127.0.0.1_" + port;
  const std::string done = LineOf(r.out, user + "@127.0.0.1:" + port);
  EXPECT_NE(done.find(" " + folder + " "), std::string::npos) << r.out;
  EXPECT_NE(done.find(" done    -"), std::string::npos) << r.out;
  EXPECT_NE(LineOf(r.out, "dornaset-closed").find(" failed  unreachable: ssh: connect to host 127.0.0.1 port"),
            std::string::npos)
      << r.out;
  // The collected hostname must equal this machine's kernel hostname, byte for byte.
  EXPECT_EQ(test::ReadFileBytes(out / folder / "hostname"), test::ReadFileBytes("/proc/sys/kernel/hostname"));
  // A failed host leaves a log beside the collected folders but no folder of its own.
  EXPECT_TRUE(fs::exists(out / "dornaset-closed.log"));
  EXPECT_FALSE(fs::exists(out / "dornaset-closed"));

  fs::create_directory(dir.path() / "data");
  // The collected output is then used as a batch folder. Only the host that succeeded has a folder
  // there, so two data files are expected.
  const ProcessResult batch = Cli({"run", "--batch", out.string(), "--output", (dir.path() / "data").string()});
  EXPECT_EQ(batch.exitCode, 0) << batch.out << batch.err;
  std::size_t dataFiles = 0;
  // Recursive, because each job's files land in a subfolder of the output.
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "data")) {
    if (e.path().filename().string().rfind("KZ", 0) == 0) ++dataFiles;
  }
  EXPECT_EQ(dataFiles, 2u);
}

// Decodes the whole encrypted file and keeps only the host name from its header.
std::string HostOf(const fs::path& dataFile) {
  return DecodeEncryptedDataFile(test::ReadFileBytes(dataFile)).header.hostName;
}

// The error_code form of the iterator stops on a missing or unreadable folder and returns what it
// has, possibly nothing, instead of throwing. Files are sorted by full path so callers see a
// stable order.
std::vector<fs::path> DataFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  boost::system::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("KZ", 0) == 0) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ThisHost() {
  std::string name = test::ReadFileBytes("/proc/sys/kernel/hostname");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// run --host as an operator runs it against the test sshd: the host that
// answers becomes a job of its own under OUTPUT/<host>/, the closed one a
// failed row with its reason, and the collected folders do not outlive the run.
TEST(RunOverSsh, EachHostIsCollectedAndRunAsABatchJob) {
  const std::string config = Setting("DORNASET_SSH_CONFIG");
  TempDir out, tmp;
  // TMPDIR is an empty folder of the test's own, so the check at the end can show the collected
  // folders were removed. The host names are resolved through the given ssh configuration.
  const ProcessResult r = RunProcess({kCli, "run", "--host", "dornaset-user", "--host", "dornaset-closed",
                                      "--ssh-config", config, "--output", out.path().string()},
                                     {"TMPDIR=" + tmp.path().string(), "TZ=Asia/Tokyo"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::vector<fs::path> files = DataFiles(out.path() / "dornaset-user");
  ASSERT_EQ(files.size(), 2u) << r.out << r.err;
  for (const fs::path& file : files) EXPECT_EQ(HostOf(file), ThisHost()) << file;
  // The failed host gets no output folder.
  EXPECT_FALSE(fs::exists(out.path() / "dornaset-closed"));

  const std::string done = LineOf(r.out, "dornaset-user");
  EXPECT_NE(done.find(" " + ThisHost() + " "), std::string::npos) << r.out;
  // The answering host reports two files, "local" for delivery because no configuration is given,
  // and done.
  EXPECT_NE(done.find(" 2      local      done    -"), std::string::npos) << r.out;
  const std::string failed = LineOf(r.out, "dornaset-closed");
  EXPECT_NE(failed.find(" 0      -          failed  unreachable: ssh: connect to host 127.0.0.1 port"),
            std::string::npos)
      << r.out;
  // The failure reason also reaches standard error, prefixed with the host name.
  EXPECT_NE(r.err.find("dornaset-cli: dornaset-closed: unreachable: "), std::string::npos) << r.err;
  // The job's stages came one after another: one block per job that ran.
  EXPECT_NE(r.out.find("== dornaset-user\n準備完了\n"), std::string::npos) << r.out;
  // Nothing is left in TMPDIR, so the collected folders did not outlive the run.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Hosts mixed with a folder, the same host twice, one collected at a time:
// names stay unique, and --json tells hosts from folders.
TEST(RunOverSsh, HostsAndFoldersTogetherInJson) {
  const std::string config = Setting("DORNASET_SSH_CONFIG");
  TempDir out, dir;
  // --jobs 1 collects one host at a time. The same host given twice becomes two jobs, the second
  // named with a -2 suffix.
  const ProcessResult r =
      Cli({"run", "--json", "--linux-info", (fs::path(DORNASET_SAMPLES_DIR) / "centos79_hp_dl180g6").string(), "--host",
           "dornaset-user", "--host", "dornaset-user", "--jobs", "1", "--ssh-config", config, "--output",
           out.path().string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Python's json module must parse all of standard output, which shows --json prints one JSON
  // document. Each job prints its name, sshHost, whether linuxInfo is null, its result and its
  // file count.
  const ProcessResult parsed = RunProcess(
      {"/usr/bin/python3", "-c",
       "import json, sys\n"
       "for job in json.load(open(sys.argv[1]))['jobs']:\n"
       "    print(job['name'], job['sshHost'], job['linuxInfo'] is None, job['result'], len(job['files']))\n",
       dir.Write("summary.json", r.out).string()});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err << r.out;
  // The folder job has no sshHost, which Python prints as None, but it has a linuxInfo; the host
  // jobs have the reverse.
  EXPECT_EQ(parsed.out,
            "centos79_hp_dl180g6 None False done 2\n"
            "dornaset-user dornaset-user True done 2\n"
            "dornaset-user-2 dornaset-user True done 2\n");
  for (const char* name : {"dornaset-user", "dornaset-user-2"}) {
    for (const fs::path& file : DataFiles(out.path() / name)) EXPECT_EQ(HostOf(file), ThisHost()) << file;
  }
}

// A configuration delivers each collected host's files to the server, as a
// batch folder's would be.
TEST(RunOverSsh, ACollectedHostIsDeliveredToTheServer) {
  const std::string config = Setting("DORNASET_SSH_CONFIG");
  const test::DavServer server = test::ApacheHttp();
  // Same five-line configuration as elsewhere: address, port taken from the server URL, 0 for
  // plain HTTP, user and password.
  const std::string hostPort = server.baseUrl.substr(server.baseUrl.find("://") + 3);
  TempDir dir, out;
  const fs::path ini = dir.Write("Config.ini", "127.0.0.1\n" + hostPort.substr(hostPort.find(':') + 1) + "\n0\n" +
                                                   test::ServerSetting("DORNASET_DAV_USER") + "\n" +
                                                   test::ServerSetting("DORNASET_DAV_PASSWORD") + "\n");
  // An hour of its own (24 December 2026, 07:00 Tokyo), away from the other
  // tests' deliveries.
  const ProcessResult r =
      RunProcess({kCli, "run", "--host", "dornaset-user", "--ssh-config", config, "--config", ini.string(), "--output",
                  out.path().string()},
                 {"TZ=Asia/Tokyo", "DORNASET_FIXED_TIME=1798063200", "HOME=" + dir.path().string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<fs::path> files = DataFiles(out.path() / "dornaset-user");
  ASSERT_EQ(files.size(), 2u) << r.out << r.err;
  // With TZ set and the time pinned, the files must land in exactly this hour folder on the
  // server's disk.
  const fs::path hour = server.root / "SPOOL" / "agent" / "data" / "20261224_07";
  for (const fs::path& file : files) {
    EXPECT_EQ(test::ReadFileBytes(hour / file.filename()), test::ReadFileBytes(file)) << file;
  }
  // The host's summary row shows "delivered" where a run without a configuration shows "local".
  EXPECT_NE(LineOf(r.out, "dornaset-user").find(" delivered  done    -"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("delivered to " + server.baseUrl + "/SPOOL/agent/data/20261224_07/"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace dornaset
