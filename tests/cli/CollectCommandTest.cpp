#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CollectCommand.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::ProcessResult;
using test::RunProcess;
using test::TempDir;

const std::string kCli = std::string(DORNASET_BIN_DIR) + "/dornaset-cli";

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: start the servers with tests/servers/start DIR and source its variables";
    return {};
  }
  return value;
}

// The last line of `text` that begins with `start` and a space.
std::string LineOf(const std::string& text, const std::string& start) {
  std::string found;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.rfind(start + " ", 0) == 0) found = line;
    at = end + 1;
  }
  return found;
}

ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), kCli);
  return RunProcess(args);
}

TEST(CollectCommand, BadCommandLinesExitTwoBeforeConnecting) {
  TempDir dir;
  dir.Write("bad-hosts", "web01\nweb02:port\n");
  const std::string out = (dir.path() / "out").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"collect", "--host", "web01"}, "--output"},
      {{"collect", "--output", out}, "no host given"},
      {{"collect", "--host", "web01:99999", "--output", out}, "bad port"},
      {{"collect", "--host", "-oProxyCommand=x", "--output", out}, "may not begin with '-'"},
      {{"collect", "--hosts", (dir.path() / "bad-hosts").string(), "--output", out}, "bad-hosts:2:"},
      {{"collect", "--hosts", (dir.path() / "none").string(), "--output", out}, "cannot read hosts file"},
      {{"collect", "--host", "web01", "--output", out, "--jobs", "0"}, "--jobs"},
      {{"collect", "--host", "web01", "--output", out, "--jobs", "x"}, "jobs"},
      {{"collect", "--host", "web01", "--output", out, "--ssh-config", (dir.path() / "none").string()}, "not found"},
      {{"collect", "--host", "web01", "--output", out, "--no-such"}, "no-such"},
      {{"collect", "--host", "web01", "--output", out, "extra"}, "positional"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(CollectCommand, SummaryEscapesControlCharacters) {
  EXPECT_EQ(EscapeForSummary("a\nb\tc\x1b[2Jd\x7f"), "a\\nb\\tc\\x1b[2Jd\\x7f");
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
  dir.Write("hosts", "# test fleet\ndornaset-closed\n");
  const ProcessResult r = Cli({"collect", "--host", user + "@127.0.0.1:" + port, "--hosts",
                               (dir.path() / "hosts").string(), "--ssh-config", config, "--output", out.string(),
                               "--jobs", "2", "--ssh-option", "ConnectTimeout=5"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::string folder = user + "@127.0.0.1_" + port;
  const std::string done = LineOf(r.out, user + "@127.0.0.1:" + port);
  EXPECT_NE(done.find(" " + folder + " "), std::string::npos) << r.out;
  EXPECT_NE(done.find(" done    -"), std::string::npos) << r.out;
  EXPECT_NE(LineOf(r.out, "dornaset-closed").find(" failed  unreachable: ssh: connect to host 127.0.0.1 port"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(test::ReadFileBytes(out / folder / "hostname"), test::ReadFileBytes("/proc/sys/kernel/hostname"));
  EXPECT_TRUE(fs::exists(out / "dornaset-closed.log"));
  EXPECT_FALSE(fs::exists(out / "dornaset-closed"));

  fs::create_directory(dir.path() / "data");
  const ProcessResult batch = Cli({"run", "--batch", out.string(), "--output", (dir.path() / "data").string()});
  EXPECT_EQ(batch.exitCode, 0) << batch.out << batch.err;
  std::size_t dataFiles = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "data")) {
    if (e.path().filename().string().rfind("KZ", 0) == 0) ++dataFiles;
  }
  EXPECT_EQ(dataFiles, 2u);
}

}  // namespace
}  // namespace dornaset
