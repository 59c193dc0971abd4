#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "common/LocalTime.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/Messages.h"
#include "support/TempDir.h"
#include "webdav/DavServers.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::DavServer;
using test::ReadFileBytes;
using test::ScopedClock;
using test::TempDir;

// 2026-12-07 09:40:00 in Tokyo (ctest runs every test with TZ=Asia/Tokyo).
// Each test uploads at its own hour, so tests running side by side never
// share an hour folder on a server.
constexpr long long kSeventhOfDecember0940 = 1796604000;
constexpr long long kHour = 3600;

using Event = std::pair<std::string, KeyValueMap>;

struct RecordingListener : CAbstractListener {
  std::vector<Event> events;
  void OnMessage(const std::string&) override { ADD_FAILURE() << "the coordinator sends events only"; }
  void OnEvent(const std::string& name, const KeyValueMap& values) override { events.emplace_back(name, values); }
};

Event Progress(int uploaded, int total) {
  return {messages::kUpdateProgress,
          {{messages::kTotalSize, std::to_string(total)}, {messages::kUploadedSize, std::to_string(uploaded)}}};
}

Event Message(const std::string& text) { return {text, {}}; }

std::string Hour(long long time) { return FormatLocalTime(time, "%Y%m%d_%H"); }

// One operations.log record, as WriteLog stores it.
std::string Record(long long time, const std::string& text) {
  std::string stored;
  for (const char c : text) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return "[" + FormatLocalTime(time, "%d-%m-%Y %I:%M:%S") + "]" + stored;
}

std::string LogRecord(long long time, const Event& event) {
  std::string text = event.first;
  for (const auto& [key, value] : event.second) text += "\n" + key + ":" + value;
  return Record(time, text);
}

std::string Port(const DavServer& server) { return server.baseUrl.substr(server.baseUrl.rfind(':') + 1); }

class UploadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    boost::system::error_code ignored;
    for (const fs::path& made : made_) fs::remove_all(made, ignored);
  }

  // A job with a Config.ini: the coordinator makes its temporary output folder.
  CTransferCoordinator& Configure(CTransferCoordinator& coordinator, const std::string& config) {
    const TempDir& exe = exes_.emplace_back();
    coordinator.SetConfigPath(exe.Write("Config.ini", config));
    coordinator.LoadConfig();
    made_.push_back(coordinator.OutputFolder());
    coordinator.AddListener(&dialog_);
    return coordinator;
  }

  static std::string ConfigFor(const DavServer& server, bool https, const std::string& password) {
    return "127.0.0.1\n" + Port(server) + "\n" + (https ? "1" : "0") + "\n" +
           test::ServerSetting("DORNASET_DAV_USER") + "\n" + password + "\n";
  }

  static std::string ConfigFor(const DavServer& server, bool https = false) {
    return ConfigFor(server, https, test::ServerSetting("DORNASET_DAV_PASSWORD"));
  }

  // The hour folder a server will hold for `time`, cleared of earlier runs.
  fs::path HourFolder(const DavServer& server, long long time) {
    const fs::path folder = server.root / "SPOOL" / "agent" / "data" / Hour(time);
    fs::remove_all(folder);
    made_.push_back(folder);
    return folder;
  }

  static void Put(const CTransferCoordinator& coordinator, const std::string& name, const std::string& bytes) {
    fs::ofstream(coordinator.OutputFolder() / name, std::ios::binary) << bytes;
  }

  RecordingListener dialog_;
  std::vector<fs::path> made_;
  std::list<TempDir> exes_;
};

struct Delivery {
  std::string label;
  DavServer (*server)();
  bool https;
  long long time;
};

TEST_F(UploadTest, DeliversTheDataFilesByteForByteIntoTheHourFolder) {
  const Delivery cases[] = {
      {"apache http", &test::ApacheHttp, false, kSeventhOfDecember0940},
      {"apache https", &test::ApacheHttps, true, kSeventhOfDecember0940 + 1 * kHour},
      {"nginx", &test::Nginx, false, kSeventhOfDecember0940 + 2 * kHour},
  };
  ASSERT_EQ(Hour(kSeventhOfDecember0940), "20261207_09");
  for (const Delivery& c : cases) {
    SCOPED_TRACE(c.label);
    const DavServer server = c.server();
    ASSERT_FALSE(server.root.empty());
    const fs::path remote = HourFolder(server, c.time);
    const ScopedClock clock(c.time);
    dialog_.events.clear();
    CTransferCoordinator coordinator;
    Configure(coordinator, ConfigFor(server, c.https));
    const std::string hardware(1234, '\x8e');
    const std::string software = std::string("\0\x01\xff\r\n\x1a", 6) + std::string(5000, 'S');
    const std::string extra = "extra";
    Put(coordinator, "KZ-12-01HW.dat", hardware);
    Put(coordinator, "KZ-01-01SW.dat", software);
    Put(coordinator, "KZ-extra.txt", extra);
    Put(coordinator, "kz-data.dat", "lower case: not a data file");
    fs::create_directory(coordinator.OutputFolder() / "KZ-folder");
    coordinator.WriteLog("before");  // operations.log exists and stays home

    EXPECT_TRUE(coordinator.Upload());

    // Byte-wise name order: "KZ-01…" < "KZ-12…" < "KZ-extra…".
    const int total = static_cast<int>(hardware.size() + software.size() + extra.size());
    const int first = static_cast<int>(software.size());
    const int second = first + static_cast<int>(hardware.size());
    EXPECT_EQ(dialog_.events, (std::vector<Event>{Progress(first, total), Progress(second, total),
                                                  Progress(total, total)}));
    std::vector<std::string> arrived;
    for (const auto& entry : fs::directory_iterator(remote)) arrived.push_back(entry.path().filename().string());
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::string>{"KZ-01-01SW.dat", "KZ-12-01HW.dat", "KZ-extra.txt"}));
    EXPECT_EQ(ReadFileBytes(remote / "KZ-12-01HW.dat"), hardware);
    EXPECT_EQ(ReadFileBytes(remote / "KZ-01-01SW.dat"), software);
    EXPECT_EQ(ReadFileBytes(remote / "KZ-extra.txt"), extra);
    EXPECT_TRUE(fs::exists(coordinator.OutputFolder() / "KZ-12-01HW.dat"));  // local files stay
    std::string log = Record(c.time, "before");
    for (const Event& event : dialog_.events) log += LogRecord(c.time, event);
    EXPECT_EQ(ReadFileBytes(coordinator.OutputFolder() / "operations.log"), log);
  }
}

TEST_F(UploadTest, ASecondJobInTheSameHourFindsTheFolderAndSendsNoMkcol) {
  const DavServer server = test::ApacheHttp();
  ASSERT_FALSE(server.root.empty());
  const long long time = kSeventhOfDecember0940 + 10 * kHour;
  const fs::path remote = HourFolder(server, time);
  const std::uintmax_t logStart = test::AccessLogEnd(server);
  const ScopedClock clock(time);

  CTransferCoordinator firstJob;
  Configure(firstJob, ConfigFor(server));
  Put(firstJob, "KZ-first.dat", "first");
  ASSERT_TRUE(firstJob.Upload());

  CTransferCoordinator secondJob;
  Configure(secondJob, ConfigFor(server));
  Put(secondJob, "KZ-second.dat", "second job");
  dialog_.events.clear();
  EXPECT_TRUE(secondJob.Upload());

  EXPECT_EQ(dialog_.events, (std::vector<Event>{Progress(10, 10)}));
  EXPECT_EQ(ReadFileBytes(remote / "KZ-first.dat"), "first");
  EXPECT_EQ(ReadFileBytes(remote / "KZ-second.dat"), "second job");
  const auto mkcols = test::LoggedRequests(server, "MKCOL /SPOOL/agent/data/" + Hour(time), logStart);
  ASSERT_EQ(mkcols.size(), 1u);
  EXPECT_NE(mkcols[0].find("MKCOL /SPOOL/agent/data/" + Hour(time) + "/ HTTP/1.1\" 201"), std::string::npos)
      << mkcols[0];
}

TEST_F(UploadTest, AnOutputFolderWithoutDataFilesFillsTheBarAndStillMakesTheFolder) {
  const DavServer server = test::Nginx();
  ASSERT_FALSE(server.root.empty());
  const long long time = kSeventhOfDecember0940 + 20 * kHour;
  const fs::path remote = HourFolder(server, time);
  const std::uintmax_t logStart = test::AccessLogEnd(server);
  const ScopedClock clock(time);
  CTransferCoordinator coordinator;
  Configure(coordinator, ConfigFor(server));
  Put(coordinator, "kz-data.dat", "not a data file");

  EXPECT_TRUE(coordinator.Upload());

  EXPECT_EQ(dialog_.events, (std::vector<Event>{Progress(100, 100)}));
  EXPECT_TRUE(fs::is_directory(remote));
  EXPECT_TRUE(fs::is_empty(remote));
  EXPECT_TRUE(test::LoggedRequests(server, "PUT /SPOOL/agent/data/" + Hour(time), logStart).empty());
}

TEST_F(UploadTest, WithoutConfigTheJobIsLocalAndOnlyTheBarIsFilled) {
  const TempDir exe;
  const TempDir chosen;
  const ScopedClock clock(kSeventhOfDecember0940);
  CTransferCoordinator coordinator;
  coordinator.SetExecutableFolder(exe.path());
  coordinator.LoadConfig();
  coordinator.SetOutputFolder(chosen.path());
  coordinator.AddListener(&dialog_);
  chosen.Write("KZ-12-01HW.dat", "data");

  EXPECT_TRUE(coordinator.Upload());

  EXPECT_EQ(dialog_.events, (std::vector<Event>{Progress(100, 100)}));
  EXPECT_EQ(ReadFileBytes(chosen.path() / "operations.log"),
            Record(kSeventhOfDecember0940, "UPDATE_PROGRESS\nTOTAL_SIZE:100\nUPLOADED_SIZE:100"));
}

// What the operator sees, and what reaches operations.log, when a step fails.
struct Failure {
  std::string label;
  std::string config;
  std::vector<std::pair<std::string, std::string>> files;  // put into the output folder
  long long time;
  std::vector<Event> events;
  std::string reason;  // the log-only record after the failure message: exact, or its start if `reasonIsStart`
  bool reasonIsStart;
};

TEST_F(UploadTest, FailuresAreAnnouncedAndTheFailedRequestIsLogged) {
  const test::ClosedPort closed;
  const DavServer apache = test::ApacheHttp();
  const DavServer noSpool = test::ApacheWithoutSpool();
  const DavServer noAgent = test::ApacheWithoutAgentData();
  const std::string user = test::ServerSetting("DORNASET_DAV_USER");
  const std::string password = test::ServerSetting("DORNASET_DAV_PASSWORD");
  const std::string refused = test::ServerSetting("DORNASET_APACHE_REFUSED_PREFIX") + "-2.dat";
  ASSERT_FALSE(apache.root.empty());
  const std::string wrongPassword = "Not-The-Pw-4711";
  const std::string closedPort = std::to_string(closed.port());
  // Every row at an hour of its own, away from the other tests' hours.
  const long long refusedAt = kSeventhOfDecember0940 + 30 * kHour;
  const long long noAgentAt = kSeventhOfDecember0940 + 31 * kHour;
  const std::string apacheUrl = "http://127.0.0.1:" + Port(apache);
  const std::vector<std::pair<std::string, std::string>> oneFile = {{"KZ-1.dat", "data"}};

  const Failure cases[] = {
      {"nothing listens", "127.0.0.1\n" + closedPort + "\n0\n" + user + "\n" + password + "\n", oneFile,
       kSeventhOfDecember0940 + 40 * kHour,
       {Message("http://127.0.0.1:" + closedPort + messages::kConnectFailedSuffix)}, "PROPFIND /SPOOL/: ", true},
      {"empty port: no colon after the host", "127.0.0.1\n\n0\n" + user + "\n" + password + "\n", oneFile,
       kSeventhOfDecember0940 + 41 * kHour, {Message(std::string("http://127.0.0.1") + messages::kConnectFailedSuffix)},
       "PROPFIND /SPOOL/: ", true},
      {"TLS to a plain listener", ConfigFor(apache, true), oneFile, kSeventhOfDecember0940 + 42 * kHour,
       {Message("https://127.0.0.1:" + Port(apache) + messages::kConnectFailedSuffix)}, "PROPFIND /SPOOL/: ", true},
      {"wrong password", ConfigFor(apache, false, wrongPassword), oneFile, kSeventhOfDecember0940 + 43 * kHour,
       {Message(apacheUrl + messages::kConnectFailedSuffix)}, "PROPFIND /SPOOL/: HTTP 401", false},
      {"no /SPOOL/", ConfigFor(noSpool), oneFile, kSeventhOfDecember0940 + 44 * kHour,
       {Message(noSpool.baseUrl + messages::kConnectFailedSuffix)}, "PROPFIND /SPOOL/: HTTP 404", false},
      {"no agent/data/", ConfigFor(noAgent), oneFile, noAgentAt,
       {Message(messages::kMakeFolderPrefix + Hour(noAgentAt) + messages::kMakeFolderSuffix)},
       "MKCOL /SPOOL/agent/data/" + Hour(noAgentAt) + "/: HTTP 409", false},
      {"one PUT refused", ConfigFor(apache), {{"KZ-1.dat", "one"}, {refused, "two"}, {"KZ-x.dat", "three!"}},
       refusedAt,
       {Progress(3, 12), Progress(3, 12), Message(refused + messages::kUploadFailedSuffix), Progress(9, 12)},
       "PUT /SPOOL/agent/data/" + Hour(refusedAt) + "/" + refused + ": HTTP 403", false},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path remote = HourFolder(apache, c.time);
    const ScopedClock clock(c.time);
    dialog_.events.clear();
    CTransferCoordinator coordinator;
    Configure(coordinator, c.config);
    for (const auto& [name, bytes] : c.files) Put(coordinator, name, bytes);

    EXPECT_FALSE(coordinator.Upload());

    EXPECT_EQ(dialog_.events, c.events);
    // Every event is logged in order; the reason record follows the failure message.
    std::string expectedLog;
    for (const Event& event : c.events) {
      expectedLog += LogRecord(c.time, event);
      if (event.second.empty()) expectedLog += Record(c.time, c.reason);
    }
    const std::string log = ReadFileBytes(coordinator.OutputFolder() / "operations.log");
    if (c.reasonIsStart) {
      EXPECT_EQ(log.substr(0, expectedLog.size()), expectedLog);
      EXPECT_GT(log.size(), expectedLog.size()) << "the reason after " << c.reason << " is missing";
    } else {
      EXPECT_EQ(log, expectedLog);
    }
    EXPECT_EQ(log.find(password), std::string::npos);
    EXPECT_EQ(log.find(wrongPassword), std::string::npos);
  }
  // The refused file stayed away; the others of that job arrived.
  const fs::path refusedFolder = apache.root / "SPOOL" / "agent" / "data" / Hour(refusedAt);
  EXPECT_EQ(ReadFileBytes(refusedFolder / "KZ-1.dat"), "one");
  EXPECT_EQ(ReadFileBytes(refusedFolder / "KZ-x.dat"), "three!");
  EXPECT_FALSE(fs::exists(refusedFolder / refused));
}

}  // namespace
}  // namespace dornaset
