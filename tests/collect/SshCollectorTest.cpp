/*
 * Unit tests for the parts of the ssh collector that need no connection. They cover parsing hosts,
 * reading a hosts file, making file names, building the ssh command line and classifying how a run
 * ended. ClassifyRun is given hand-made SshRun values. The last test checks that the embedded
 * collector script is the same as the tool in the source tree.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

#include "collect/CollectorScript.h"
#include "collect/SshCollector.h"
#include "support/TempDir.h"

namespace dornaset::collect {
namespace {

// In the table, the user is everything before the last '@', brackets around an IPv6 address are
// removed, and an unbracketed address is taken whole with no port. A port of 0 here means no port
// and is compared through value_or(0).
TEST(SshHosts, ParsesUserHostAndPort) {
  struct Case {
    const char* given;
    const char* user;
    const char* host;
    unsigned port;  // 0: none
  };
  const Case cases[] = {
      {"web01", "", "web01", 0},
      {"root@web01", "root", "web01", 0},
      {"root@127.0.0.1:2222", "root", "127.0.0.1", 2222},
      {"web01.example.com:22", "", "web01.example.com", 22},
      {"ops@[::1]:2200", "ops", "::1", 2200},
      {"[fe80::1]", "", "fe80::1", 0},
      {"fe80::1", "", "fe80::1", 0},
      {"a@b@host", "a@b", "host", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    SshHost host;
    std::string error;
    ASSERT_TRUE(ParseHost(c.given, host, error)) << error;
    // given keeps the original text for use in names and reports.
    EXPECT_EQ(host.given, c.given);
    EXPECT_EQ(host.user, c.user);
    EXPECT_EQ(host.host, c.host);
    EXPECT_EQ(host.port.value_or(0), c.port);
  }
}

// Each rejected form must also give a non-empty error. The forms are empty parts, ports outside 1
// to 65535 or with trailing characters, and an unclosed or trailed bracket. They also include
// names starting with '-' that ssh would read as options, and embedded whitespace or a newline.
TEST(SshHosts, RefusesWhatSshWouldMisread) {
  for (const char* given : {"", "root@", "@web01", "web01:", "web01:0", "web01:65536", "web01:22x", "[::1", "[::1]x",
                            "-oProxyCommand=x", "root@-p", "-l@host", "web 01", "web01\n"}) {
    SCOPED_TRACE(given);
    SshHost host;
    std::string error;
    EXPECT_FALSE(ParseHost(given, host, error));
    EXPECT_FALSE(error.empty());
  }
}

// Skips whole-line and trailing '#' comments, blank lines and lines of only whitespace. Spaces and
// carriage returns around each host are trimmed.
TEST(SshHosts, HostsFileTakesOneHostPerLineAndComments) {
  test::TempDir dir;
  dir.Write("hosts", "# fleet\nweb01\n\n  root@db01:2222  # primary\n\t\r\nweb02\r\n");
  std::vector<SshHost> hosts;
  std::string error;
  ASSERT_TRUE(ReadHostsFile(dir.path() / "hosts", hosts, error)) << error;
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0].given, "web01");
  EXPECT_EQ(hosts[1].given, "root@db01:2222");
  EXPECT_EQ(hosts[2].given, "web02");

  // The bad line is reported with its 1-based number as ":2:", because the second line has a
  // non-numeric port.
  dir.Write("bad", "web01\nweb02:x\n");
  EXPECT_FALSE(ReadHostsFile(dir.path() / "bad", hosts, error));
  EXPECT_NE(error.find(":2:"), std::string::npos) << error;
  EXPECT_FALSE(ReadHostsFile(dir.path() / "missing", hosts, error));
}

// Characters outside the kept set become '_', and a leading '.' is prefixed with '_', while '@'
// and inner dots are kept. Example: in "ops@[::1]:22", '[', both colons, ']' and the last colon
// each become '_', which gives "ops@___1__22".
TEST(SshHosts, SafeFileNames) {
  EXPECT_EQ(SafeFileName("root@127.0.0.1:2222"), "root@127.0.0.1_2222");
  EXPECT_EQ(SafeFileName("ops@[::1]:22"), "ops@___1__22");
  EXPECT_EQ(SafeFileName("../etc"), "_.._etc");
  EXPECT_EQ(SafeFileName(".hidden"), "_.hidden");
  EXPECT_EQ(SafeFileName("a/b\x01"), "a_b_");
}

// The fixed options come first, then -F, then each extra option as its own -o. Port and user are
// passed as flags, and "--" comes before the host. The remote command is sh -s, which reads the
// script from stdin and is given --stdout.
TEST(SshCommand, RunsTheCollectorThroughShWithHostKeyCheckingLeftOn) {
  SshHost host;
  std::string error;
  ASSERT_TRUE(ParseHost("ops@web01:2222", host, error));
  SshCollectOptions options;
  options.sshConfig = "/etc/fleet/ssh_config";
  options.sshOptions = {"ConnectTimeout=5", "Compression=yes"};
  EXPECT_EQ(SshCommandLine(host, options), (std::vector<std::string>{"ssh",
                                                                     "-o",
                                                                     "BatchMode=yes",
                                                                     "-T",
                                                                     "-F",
                                                                     "/etc/fleet/ssh_config",
                                                                     "-o",
                                                                     "ConnectTimeout=5",
                                                                     "-o",
                                                                     "Compression=yes",
                                                                     "-p",
                                                                     "2222",
                                                                     "-l",
                                                                     "ops",
                                                                     "--",
                                                                     "web01",
                                                                     "sh",
                                                                     "-s",
                                                                     "--",
                                                                     "--stdout"}));
  // With defaults plus sudo, no -F, -p or -l appear, and the remote sh is prefixed by a
  // non-interactive sudo -n.
  options = SshCollectOptions{};
  options.sudo = true;
  ASSERT_TRUE(ParseHost("web01", host, error));
  EXPECT_EQ(SshCommandLine(host, options), (std::vector<std::string>{"ssh", "-o", "BatchMode=yes", "-T", "--", "web01",
                                                                     "sudo", "-n", "sh", "-s", "--", "--stdout"}));
}

// ClassifyRun picks the failure from the exit status, the stderr text, whether data was seen and
// the reader's result. For ssh errors, the detail is the telling stderr line. For collector
// failures, it is "exit status N: " followed by the text. For reader failures, it is the reader's
// reason, with stderr in parentheses when there is any.
TEST(SshCommand, ClassifiesHowARunEnded) {
  struct Case {
    const char* name;
    int exitStatus;
    const char* errorText;
    bool sawData;
    ExtractFailure extract;
    HostFailure want;
    const char* detail;
  };
  // Only the "has changed" line is kept from the host key banner. A cut stream wins over exit
  // statuses 255, 137 and 0. Exit 2 with no data is a collector failure even though the reader saw
  // a cut stream. kTooLarge maps to kUnsafeStream.
  const Case cases[] = {
      {"refused", 255, "ssh: connect to host 10.0.0.9 port 22: Connection refused\n", false, ExtractFailure::kEmpty,
       HostFailure::kUnreachable, "ssh: connect to host 10.0.0.9 port 22: Connection refused"},
      {"unknown name", 255, "ssh: Could not resolve hostname nowhere: Name or service not known\n", false,
       ExtractFailure::kEmpty, HostFailure::kUnreachable,
       "ssh: Could not resolve hostname nowhere: Name or service not known"},
      {"key refused", 255, "root@web01: Permission denied (publickey).\n", false, ExtractFailure::kEmpty,
       HostFailure::kAuthentication, "root@web01: Permission denied (publickey)."},
      {"changed key", 255,
       "@@@@@\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\nHost key for web01 has changed and you "
       "have "
       "requested strict checking.\nHost key verification failed.\n",
       false, ExtractFailure::kEmpty, HostFailure::kHostKeyChanged,
       "Host key for web01 has changed and you have requested strict checking."},
      {"unknown key", 255,
       "No ED25519 host key is known for web01 and you have requested strict checking.\nHost key verification "
       "failed.\n",
       false, ExtractFailure::kEmpty, HostFailure::kHostKeyUnknown,
       "No ED25519 host key is known for web01 and you have requested strict checking."},
      {"connection lost", 255, "Connection to web01 closed by remote host.\n", true, ExtractFailure::kCutOff,
       HostFailure::kCutOff, "reader (Connection to web01 closed by remote host.)"},
      {"collector killed in the stream", 137, "Killed\n", true, ExtractFailure::kCutOff, HostFailure::kCutOff,
       "reader (Killed)"},
      {"collector failed before the stream", 2, "collect-linux-info: /x is not empty\n", false, ExtractFailure::kCutOff,
       HostFailure::kCollectorFailed, "exit status 2: collect-linux-info: /x is not empty"},
      {"no tar", 3, "collect-linux-info: no tar on this machine: cannot write the tar stream\n", false,
       ExtractFailure::kEmpty, HostFailure::kNoTar,
       "collect-linux-info: no tar on this machine: cannot write the tar stream"},
      {"sudo wants a password", 1, "sudo: a password is required\n", false, ExtractFailure::kEmpty,
       HostFailure::kCollectorFailed, "exit status 1: sudo: a password is required"},
      {"cut with success", 0, "", true, ExtractFailure::kCutOff, HostFailure::kCutOff, "reader"},
      {"hostile", 0, "", true, ExtractFailure::kUnsafe, HostFailure::kUnsafeStream, "reader"},
      {"too large, ssh then killed", -1, "", true, ExtractFailure::kTooLarge, HostFailure::kUnsafeStream, "reader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SshRun run;
    run.exitStatus = c.exitStatus;
    run.errorText = c.errorText;
    run.sawData = c.sawData;
    run.extract.failure = c.extract;
    // The fixed reason "reader" shows in each expected detail whether the reader's reason was
    // used.
    run.extract.reason = "reader";
    std::string detail;
    EXPECT_EQ(ClassifyRun(run, detail), c.want);
    EXPECT_EQ(detail, c.detail);
  }
}

TEST(CollectorScript, IsTheTextOfTheToolsScript) {
  const std::string script =
      test::ReadFileBytes(boost::filesystem::path(DORNASET_SOURCE_DIR) / "tools/collect-linux-info");
  ASSERT_FALSE(script.empty());
  // Uses a plain comparison rather than EXPECT_EQ, so a mismatch does not print both whole
  // scripts.
  EXPECT_TRUE(CollectorScript() == script);
}

}  // namespace
}  // namespace dornaset::collect
