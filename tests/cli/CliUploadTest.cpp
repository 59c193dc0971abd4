/*
 * Runs the dornaset-cli binary end to end against the test WebDAV servers and checks what lands on
 * each server's disk. ConfigFor builds the five-line configuration the CLI reads. OutputFolders
 * pulls the temporary output folders out of the CLI's standard output. ExpectDelivered matches
 * every KZ-prefixed file in such a folder, byte for byte, with the copy that Delivered finds under
 * the server's hour folders. Each test pins the clock through DORNASET_FIXED_TIME to an hour of
 * its own, so its deliveries cannot mix with another test's in one hour folder, and it removes the
 * temporary folders it is told about, since they remain after the run.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <set>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "webdav/DavServers.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::DavServer;
using test::kCli;
using test::kSamples;
using test::ProcessResult;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

std::string ConfigFor(const DavServer& server, bool https, const std::string& password) {
  const std::string hostPort = server.baseUrl.substr(server.baseUrl.find("://") + 3);
  const std::string port = hostPort.substr(hostPort.find(':') + 1);
  return "127.0.0.1\n" + port + "\n" + (https ? "1" : "0") + "\n" + test::ServerSetting("DORNASET_DAV_USER") + "\n" +
         password + "\n";
}

// The temporary output folders the CLI printed, one per job.
std::vector<fs::path> OutputFolders(const std::string& out) {
  std::vector<fs::path> folders;
  const std::string marker = "output folder: ";
  // Finds every occurrence of the marker, each search starting one past the previous match. The
  // path is the rest of that line. On a last line with no newline, end is npos, and substr clamps
  // the length to the remainder of the text.
  for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
    const auto end = out.find('\n', at);
    folders.emplace_back(out.substr(at + marker.size(), end - at - marker.size()));
  }
  return folders;
}

// Where a delivered file lies on the server's disk: in one of the hour folders.
fs::path Delivered(const DavServer& server, const std::string& name) {
  // Delivered files sit under SPOOL/agent/data/<hour>/ below the server's root. The hour folders
  // are tried in directory order and the first one holding the name wins. An empty path means none
  // holds it.
  const fs::path data = server.root / "SPOOL" / "agent" / "data";
  for (const auto& hour : fs::directory_iterator(data)) {
    if (fs::exists(hour.path() / name)) return hour.path() / name;
  }
  return {};
}

// Passes only if the folder holds exactly count files whose names start with KZ and each is on the
// server with identical bytes. A failed ASSERT here returns from this helper only, so the calling
// test carries on after it.
void ExpectDelivered(const DavServer& server, const fs::path& outputFolder, std::size_t count) {
  std::size_t found = 0;
  for (const auto& entry : fs::directory_iterator(outputFolder)) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 is a prefix test: only names beginning with KZ count, and the log and
    // any other files are skipped.
    if (name.rfind("KZ", 0) != 0) continue;
    ++found;
    const fs::path remote = Delivered(server, name);
    ASSERT_FALSE(remote.empty()) << name << " is not on " << server.name;
    EXPECT_EQ(ReadFileBytes(remote), ReadFileBytes(entry.path())) << name;
  }
  EXPECT_EQ(found, count);
}

// Runs one job against Apache over HTTP, Apache over HTTPS and nginx in turn. It checks the two
// files arrive, the last lines of output, and the hour folder the files went to.
TEST(CliUpload, AJobWithAConfigurationDeliversBothFiles) {
  // Each delivery at its own pinned hour (8 December 2026, 10:00 Tokyo and on),
  // so its files land in a folder of their own whatever else runs.
  long long pinned = 1796691600;
  for (const auto& [server, https] :
       {std::pair{test::ApacheHttp(), false}, std::pair{test::ApacheHttps(), true}, std::pair{test::Nginx(), false}}) {
    // Incremented before use, so the three passes run one, two and three hours past the base and
    // never at the base itself.
    pinned += 3600;
    TempDir dir;
    const fs::path config =
        dir.Write("Config.ini", ConfigFor(server, https, test::ServerSetting("DORNASET_DAV_PASSWORD")));
    // The HTTPS server's key is recorded on first use in the test's own folder.
    const ProcessResult r =
        RunProcess({kCli, "run", "--linux-info", (kSamples / "debian10_virtualbox_3nic_dvd").string(), "--config",
                    config.string()},
                   {"DORNASET_FIXED_TIME=" + std::to_string(pinned), "HOME=" + dir.path().string(),
                    "XDG_CONFIG_HOME=" + (dir.path() / "config").string()});
    EXPECT_EQ(r.exitCode, 0) << server.name << r.out << r.err;
    const auto folders = OutputFolders(r.out);
    // One job ran, so exactly one folder line is expected; the ASSERT stops the test before
    // folders[0] would index an empty vector.
    ASSERT_EQ(folders.size(), 1u) << r.out;
    ExpectDelivered(server, folders[0], 2);
    // The hour suffix is 10 plus the whole hours that pinned lies past the base: the first pass
    // (base + 3600) gives 11, the second 12, the third 13.
    const std::string hour = "20261208_" + std::to_string(10 + (pinned - 1796691600) / 3600);
    // The run ends with the files it wrote and where they went.
    const std::vector<std::string> lines = test::Lines(r.out);
    // At least three lines are needed to take the last three below.
    ASSERT_GE(lines.size(), 3u);
    const std::vector<fs::path> files = test::DataFiles(folders[0]);
    ASSERT_EQ(files.size(), 2u);
    // The last three lines are the two data files, files[1] before files[0], and then the delivery
    // target, which ends in the pinned hour's folder and a slash.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{files[1].string(), files[0].string(),
                                        "delivered to " + server.baseUrl + "/SPOOL/agent/data/" + hour + "/"}));
    // A progress line must appear somewhere in standard output.
    EXPECT_NE(r.out.find("progress "), std::string::npos);
    // Each KZ file must be in the pinned hour's own folder. Delivered alone would accept any hour
    // folder.
    for (const auto& entry : fs::directory_iterator(folders[0])) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("KZ", 0) == 0) {
        EXPECT_EQ(Delivered(server, name).parent_path().filename().string(), hour);
      }
    }
    // Each pass removes its own temporary output folder, which the CLI leaves behind.
    fs::remove_all(folders[0]);
  }
}

// Two machines delivered in the same second give their files the same names;
// the second job's files move on to the next free second, on nginx (which
// would replace a file) as on Apache (which refuses to).
TEST(CliUpload, TwoJobsInTheSameSecondKeepAllFourFiles) {
  // Twenty hours past the base keeps these hours apart from the first test's three; after the
  // increment below the passes run at base + 21 h and base + 22 h.
  long long pinned = 1796691600 + 20 * 3600;  // 9 December 2026, 06:00 Tokyo, and on
  for (const DavServer& server : {test::Nginx(), test::ApacheHttp()}) {
    // Labels every failure in this pass with the server's name.
    SCOPED_TRACE(server.name);
    pinned += 3600;
    TempDir dir;
    const fs::path config =
        dir.Write("Config.ini", ConfigFor(server, false, test::ServerSetting("DORNASET_DAV_PASSWORD")));
    std::vector<fs::path> outputs;
    std::vector<std::string> hosts;
    // Two separate CLI processes against the same server, both given the same fixed time.
    for (const char* sample : {"debian10_virtualbox_3nic_dvd", "ubuntu1804_dell_xps_nvme_laptop"}) {
      const ProcessResult r =
          RunProcess({kCli, "run", "--linux-info", (kSamples / sample).string(), "--config", config.string()},
                     {"DORNASET_FIXED_TIME=" + std::to_string(pinned), "HOME=" + dir.path().string()});
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      const auto folders = OutputFolders(r.out);
      ASSERT_EQ(folders.size(), 1u) << r.out;
      outputs.push_back(folders[0]);
      // Keeps the raw hostname file, trailing newline included; it is trimmed below before the
      // search.
      hosts.push_back(ReadFileBytes(kSamples / sample / "hostname"));
    }
    // Each job's files are on the server under its own names, byte for byte.
    std::set<std::string> names;
    for (std::size_t job = 0; job < outputs.size(); ++job) {
      ExpectDelivered(server, outputs[job], 2);
      for (const auto& entry : fs::directory_iterator(outputs[job])) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("KZ", 0) != 0) continue;
        names.insert(name);
        // Decoded, each file names its own machine.
        const ProcessResult decoded = RunProcess({kCli, "decode", Delivered(server, name).string()});
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
        // The hostname file may end in LF or CR-LF. Stripping both means the decoded text need not
        // contain the line ending.
        std::string host = hosts[job];
        while (!host.empty() && (host.back() == '\n' || host.back() == '\r')) host.pop_back();
        EXPECT_NE(decoded.out.find(host), std::string::npos) << name << " is not from " << host;
        // With job 0 or 1, 1 - job picks the other job. Its host, cut at the first newline, must
        // not appear in this file's decoded text.
        EXPECT_EQ(decoded.out.find(hosts[1 - job].substr(0, hosts[1 - job].find('\n'))), std::string::npos) << name;
      }
    }
    // Four distinct names across both jobs show that the second job reused none of the first job's
    // names.
    EXPECT_EQ(names.size(), 4u);
    for (const fs::path& folder : outputs) fs::remove_all(folder);
  }
}

// Only the password is wrong. The run must exit 1 and name the server's URL on standard output.
// Standard error must be exactly the 401 from the PROPFIND on SPOOL, and the password must never
// be echoed.
TEST(CliUpload, AWrongPasswordShowsTheServersAnswerOnStandardErrorAndExitsOne) {
  TempDir dir;
  const DavServer server = test::ApacheHttp();
  const fs::path config = dir.Write("Config.ini", ConfigFor(server, false, "wrong-password"));
  const ProcessResult r = RunProcess(
      {kCli, "run", "--linux-info", (kSamples / "centos79_hp_dl180g6").string(), "--config", config.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(server.baseUrl + " に接続失敗しました。\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "dornaset-cli: PROPFIND /SPOOL/: HTTP 401\n");
  EXPECT_EQ(r.out.find("wrong-password"), std::string::npos);
  // No delivery line may appear once the connection check has failed.
  EXPECT_EQ(r.out.find("delivered to"), std::string::npos);
  // A failed run may still have printed temporary folders; any it printed are removed.
  for (const fs::path& folder : OutputFolders(r.out)) fs::remove_all(folder);
}

// With --output, the files and operations.log go to that folder and nothing is written under
// TMPDIR, so no temporary-folder line is printed.
TEST(CliUpload, AnOutputFolderWithAConfigurationKeepsTheFilesAndTheLogThere) {
  TempDir dir;
  TempDir out;
  TempDir temporary;
  const DavServer server = test::ApacheHttp();
  const fs::path config =
      dir.Write("Config.ini", ConfigFor(server, false, test::ServerSetting("DORNASET_DAV_PASSWORD")));
  const ProcessResult r = RunProcess({kCli, "run", "--linux-info", (kSamples / "debian10_virtualbox_3nic_dvd").string(),
                                      "--config", config.string(), "--output", out.path().string()},
                                     {"TMPDIR=" + temporary.path().string()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(OutputFolders(r.out).empty()) << r.out;
  // TMPDIR points at the test's own empty folder, so anything the CLI left there would show up
  // here.
  EXPECT_TRUE(fs::is_empty(temporary.path()));
  ExpectDelivered(server, out.path(), 2);
  const std::string log = ReadFileBytes(out.path() / "operations.log");
  EXPECT_NE(log.find("UPDATE_PROGRESS"), std::string::npos) << log;
  EXPECT_NE(r.out.find("delivered to " + server.baseUrl + "/SPOOL/agent/data/"), std::string::npos) << r.out;
}

// Two jobs of one batch with a clock that stands: the batch gives the second
// job the next second, so all four files reach the hour folder.
TEST(CliBatch, UploadingJobsOfABatchNeverShareASecond) {
  // Builds two site folders, each a copy of the same sample with its hostname replaced. Both are
  // named "server", so the output folders become server and server-2.
  TempDir sites;
  for (const char* site : {"site1", "site2"}) {
    const fs::path folder = sites.path() / site / "server";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(kSamples / "centos79_hp_dl180g6")) {
      fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    sites.Write(std::string(site) + "/server/hostname", std::string(site) + ".example\n");
  }
  const DavServer server = test::ApacheHttp();
  TempDir dir;
  TempDir out;
  const fs::path config =
      dir.Write("Config.ini", ConfigFor(server, false, test::ServerSetting("DORNASET_DAV_PASSWORD")));
  // 8 December 2026, 20:00 in Tokyo: an hour no other test uses.
  const long long pinned = 1796691600 + 10 * 3600;
  // Both jobs share one fixed time and one last folder name, which is what forces the batch to
  // separate them.
  const ProcessResult r = RunProcess(
      {kCli, "run", "--linux-info", (sites.path() / "site1" / "server").string(), "--linux-info",
       (sites.path() / "site2" / "server").string(), "--config", config.string(), "--output", out.path().string()},
      {"DORNASET_FIXED_TIME=" + std::to_string(pinned)});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<fs::path> first = test::DataFiles(out.path() / "server");
  const std::vector<fs::path> second = test::DataFiles(out.path() / "server-2");
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  // The two names differ only in the last digit: the second job's file carries the next second
  // although the clock stands still.
  EXPECT_EQ(first[1].filename().string(), "KZ-0-1220261208200000.dat");
  EXPECT_EQ(second[1].filename().string(), "KZ-0-1220261208200001.dat");
  ExpectDelivered(server, out.path() / "server", 2);
  ExpectDelivered(server, out.path() / "server-2", 2);
}

// Batch of three folders: two copies of a sample and one holding only a hostname. The broken
// folder must fail its check without getting a temporary folder, the other two must still be
// delivered, and one failed job makes the exit status 1.
TEST(CliBatch, ThreeFoldersOneBrokenAgainstTheServer) {
  TempDir fleet;
  for (const char* name : {"one", "two"}) {
    fs::create_directories(fleet.path() / name);
    for (const auto& entry : fs::directory_iterator(kSamples / "centos79_hp_dl180g6")) {
      fs::copy_file(entry.path(), fleet.path() / name / entry.path().filename());
    }
    fleet.Write(std::string(name) + "/hostname", std::string(name) + ".example\n");
  }
  fleet.Write("three/hostname", "broken\n");  // no "os"

  const DavServer server = test::ApacheHttp();
  TempDir dir;
  const fs::path config =
      dir.Write("Config.ini", ConfigFor(server, false, test::ServerSetting("DORNASET_DAV_PASSWORD")));
  const ProcessResult r = RunProcess({kCli, "run", "--batch", fleet.path().string(), "--config", config.string()});
  EXPECT_EQ(r.exitCode, 1);
  const auto folders = OutputFolders(r.out);
  ASSERT_EQ(folders.size(), 2u) << r.out;  // a folder that fails its check gets no temporary folder
  // Name order: one, three, two.
  ExpectDelivered(server, folders[0], 2);
  ExpectDelivered(server, folders[1], 2);
  EXPECT_NE(r.err.find("Linux情報が存在しない。確認ください。"), std::string::npos);
  // Summary rows are matched whole, column padding included, so any change in column widths breaks
  // these checks.
  EXPECT_NE(r.out.find("\none     one   2      delivered  done    -\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ntwo     two   2      delivered  done    -\n"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("\nthree   -     0      -          failed  no \"os\" file in it: not a Linux information folder\n"),
      std::string::npos)
      << r.out;
  for (const fs::path& folder : folders) fs::remove_all(folder);
}

}  // namespace
}  // namespace dornaset
