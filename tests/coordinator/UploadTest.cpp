/*
 * Exercises CTransferCoordinator::Upload against live WebDAV test servers, checking what reaches
 * SPOOL/agent/data/<hour>/, which progress and failure events the listener sees, and the exact
 * bytes of operations.log. Configure writes Config.ini and calls LoadConfig, which creates the
 * temporary output folder. Put then writes a file and registers it with SetDataFiles, and only
 * registered files are sent, in registration order. Further tests cover a default port through a
 * proxy, trust-on-first-use key pins in known_servers, a server-ca.pem beside Config.ini, and
 * renaming when a name is already taken on the server. Each test uploads at its own hour offset,
 * and HOME and XDG_CONFIG_HOME point into a fixture folder.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>

#include <sys/stat.h>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "common/LocalTime.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/Messages.h"
#include "robustness/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "webdav/CannedHttpServer.h"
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
// Hour offsets from the base time give each test or case its own hour folder on the shared
// servers.
constexpr long long kHour = 3600;

using Event = std::pair<std::string, KeyValueMap>;

struct RecordingListener : CAbstractListener {
  std::vector<Event> events;
  // Upload reports everything through OnEvent, so any OnMessage call fails the test.
  void OnMessage(const std::string&) override { ADD_FAILURE() << "the coordinator sends events only"; }
  void OnEvent(const std::string& name, const KeyValueMap& values) override { events.emplace_back(name, values); }
};

// Builds the expected progress event, with decimal string values as SendProgress produces them.
Event Progress(int uploaded, int total) {
  return {messages::kUpdateProgress,
          {{messages::kTotalSize, std::to_string(total)}, {messages::kUploadedSize, std::to_string(uploaded)}}};
}

// Failure messages are events with no values; the failure test relies on this to place the reason
// record after them.
Event Message(const std::string& text) { return {text, {}}; }

// The server-side hour folder name, built from the local clock: year, month, day, an underscore,
// then the 24-hour hour.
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
  // The event name is followed by "\nkey:value" for each entry, and Record then turns each of
  // those LFs into CRLF.
  for (const auto& [key, value] : event.second) text += "\n" + key + ":" + value;
  return Record(time, text);
}

// Everything after the last colon of baseUrl, that is, the port as text.
std::string Port(const DavServer& server) { return server.baseUrl.substr(server.baseUrl.rfind(':') + 1); }

class UploadTest : public ::testing::Test {
 protected:
  // known_servers goes to a folder of the test's own, never the real home.
  UploadTest() { env_.Set("XDG_CONFIG_HOME", (home_.path() / "config").string()).Set("HOME", home_.path().string()); }

  void TearDown() override {
    boost::system::error_code ignored;
    // Removes both the temporary output folders and the server hour folders, ignoring errors so
    // teardown never throws.
    for (const fs::path& made : made_) fs::remove_all(made, ignored);
  }

  // A job with a Config.ini: the coordinator makes its temporary output folder.
  // With `serverCa`, that file lies beside it as server-ca.pem.
  CTransferCoordinator& Configure(CTransferCoordinator& coordinator, const std::string& config,
                                  const std::string& serverCa = {}) {
    // A std::list keeps the reference valid as more folders are added. Each TempDir lives until
    // the fixture ends, so Config.ini and server-ca.pem outlast the job.
    const TempDir& exe = exes_.emplace_back();
    // Copied before LoadConfig so that the file is already beside Config.ini when the job looks
    // for it.
    if (!serverCa.empty()) fs::copy_file(serverCa, exe.path() / "server-ca.pem");
    coordinator.SetConfigPath(exe.Write("Config.ini", config));
    coordinator.LoadConfig();
    // The listener is added only after LoadConfig, so configuration produces no events and only
    // Upload's events are recorded.
    made_.push_back(coordinator.OutputFolder());
    coordinator.AddListener(&dialog_);
    return coordinator;
  }

  static std::string ConfigFor(const DavServer& server, bool https, const std::string& password) {
    // Five lines: host, port, "1" or "0" for HTTPS, user, password.
    return "127.0.0.1\n" + Port(server) + "\n" + (https ? "1" : "0") + "\n" + test::ServerSetting("DORNASET_DAV_USER") +
           "\n" + password + "\n";
  }

  static std::string ConfigFor(const DavServer& server, bool https = false) {
    return ConfigFor(server, https, test::ServerSetting("DORNASET_DAV_PASSWORD"));
  }

  // The hour folder a server will hold for `time`, cleared of earlier runs.
  fs::path HourFolder(const DavServer& server, long long time) {
    // Cleared first so that a listing shows only this run's files, and recorded so TearDown
    // removes it.
    const fs::path folder = server.root / "SPOOL" / "agent" / "data" / Hour(time);
    fs::remove_all(folder);
    made_.push_back(folder);
    return folder;
  }

  // A data file of the job, as if its collection had made it.
  static void Put(CTransferCoordinator& coordinator, const std::string& name, const std::string& bytes) {
    fs::ofstream(coordinator.OutputFolder() / name, std::ios::binary) << bytes;
    // Appending to DataFiles() preserves the registration order, which is the order Upload sends
    // and counts progress in.
    std::vector<fs::path> files = coordinator.DataFiles();
    files.push_back(coordinator.OutputFolder() / name);
    coordinator.SetDataFiles(files);
  }

  // A file that lies in the output folder but was not made by the job.
  static void PutStray(const CTransferCoordinator& coordinator, const std::string& name, const std::string& bytes) {
    // Not registered, so Upload must skip the file even when its name looks like a data file.
    fs::ofstream(coordinator.OutputFolder() / name, std::ios::binary) << bytes;
  }

  TempDir home_;
  test::ScopedEnvironment env_;
  RecordingListener dialog_;
  std::vector<fs::path> made_;
  std::list<TempDir> exes_;
};

struct Delivery {
  std::string label;
  // A factory that starts or finds the server and returns its base URL and document root.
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
    // The HTTPS server is trusted through its own certificate beside Config.ini.
    Configure(coordinator, ConfigFor(server, c.https), c.https ? test::ServerSetting("DORNASET_SERVER_CERT") : "");
    // High bytes, NUL, CR, LF and 0x1a check that the transfer is binary and applies no newline or
    // end-of-file translation.
    const std::string hardware(1234, '\x8e');
    const std::string software = std::string("\0\x01\xff\r\n\x1a", 6) + std::string(5000, 'S');
    const std::string extra = "extra";
    Put(coordinator, "KZ-0-1220261207094000.dat", hardware);
    Put(coordinator, "KZ-0-0120261207094000.dat", software);
    Put(coordinator, "KZ-extra.txt", extra);
    // Strays, a lowercase name, a KZ-prefixed directory and operations.log all lie in the output
    // folder but must not be sent.
    PutStray(coordinator, "KZ-0-1220261207090000.dat", "another job's file: not this job's to send");
    PutStray(coordinator, "kz-data.dat", "lower case: not a data file");
    fs::create_directory(coordinator.OutputFolder() / "KZ-folder");
    coordinator.WriteLog("before");  // operations.log exists and stays home

    EXPECT_TRUE(coordinator.Upload());

    // In the order the job made them.
    const int total = static_cast<int>(hardware.size() + software.size() + extra.size());
    const int first = static_cast<int>(hardware.size());
    const int second = first + static_cast<int>(software.size());
    EXPECT_EQ(dialog_.events,
              (std::vector<Event>{Progress(first, total), Progress(second, total), Progress(total, total)}));
    std::vector<std::string> arrived;
    for (const auto& entry : fs::directory_iterator(remote)) arrived.push_back(entry.path().filename().string());
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived,
              (std::vector<std::string>{"KZ-0-0120261207094000.dat", "KZ-0-1220261207094000.dat", "KZ-extra.txt"}));
    EXPECT_EQ(ReadFileBytes(remote / "KZ-0-1220261207094000.dat"), hardware);
    EXPECT_EQ(ReadFileBytes(remote / "KZ-0-0120261207094000.dat"), software);
    EXPECT_EQ(ReadFileBytes(remote / "KZ-extra.txt"), extra);
    EXPECT_TRUE(fs::exists(coordinator.OutputFolder() / "KZ-0-1220261207094000.dat"));  // local files stay
    std::string log = Record(c.time, "before");
    for (const Event& event : dialog_.events) log += LogRecord(c.time, event);
    // On success, the log holds the earlier record plus one record per progress event and nothing
    // else.
    EXPECT_EQ(ReadFileBytes(coordinator.OutputFolder() / "operations.log"), log);
  }
}

TEST_F(UploadTest, ASecondJobInTheSameHourFindsTheFolderAndSendsNoMkcol) {
  const DavServer server = test::ApacheHttp();
  ASSERT_FALSE(server.root.empty());
  const long long time = kSeventhOfDecember0940 + 10 * kHour;
  const fs::path remote = HourFolder(server, time);
  // Only access-log lines after this offset are searched, so earlier runs do not count.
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

  // "second job" is 10 bytes, so its single event is 10 of 10.
  EXPECT_EQ(dialog_.events, (std::vector<Event>{Progress(10, 10)}));
  EXPECT_EQ(ReadFileBytes(remote / "KZ-first.dat"), "first");
  EXPECT_EQ(ReadFileBytes(remote / "KZ-second.dat"), "second job");
  const auto mkcols = test::LoggedRequests(server, "MKCOL /SPOOL/agent/data/" + Hour(time), logStart);
  // The hour folder is created exactly once, by the first job with status 201; the second job
  // finds it and sends no MKCOL.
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
  PutStray(coordinator, "kz-data.dat", "not a data file");
  PutStray(coordinator, "KZ-0-1220261207094000.dat", "another job's file");

  EXPECT_TRUE(coordinator.Upload());

  // With no registered files, the bar still shows 100 of 100, the hour folder is still created,
  // and no PUT is sent.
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
  // The output folder is set after LoadConfig, and the file placed in it is neither registered nor
  // sent.
  coordinator.SetOutputFolder(chosen.path());
  coordinator.AddListener(&dialog_);
  chosen.Write("KZ-12-01HW.dat", "data");

  EXPECT_TRUE(coordinator.Upload());

  EXPECT_EQ(dialog_.events, (std::vector<Event>{Progress(100, 100)}));
  // A local job writes only the progress record to the log.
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
  // A reason that ends in text the test cannot fix in advance is matched by its prefix only.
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
  // The server refuses this name; the row below expects HTTP 403 for its PUT.
  const std::string refused = test::ServerSetting("DORNASET_APACHE_REFUSED_PREFIX") + "-2.dat";
  ASSERT_FALSE(apache.root.empty());
  const std::string wrongPassword = "Not-The-Pw-4711";
  const std::string closedPort = std::to_string(closed.port());
  // Every row at an hour of its own, away from the other tests' hours.
  const long long refusedAt = kSeventhOfDecember0940 + 30 * kHour;
  const long long noAgentAt = kSeventhOfDecember0940 + 31 * kHour;
  const std::string apacheUrl = "http://127.0.0.1:" + Port(apache);
  const std::vector<std::pair<std::string, std::string>> oneFile = {{"KZ-1.dat", "data"}};

  // Each row expects a failure message and, after it, a log-only reason naming the failed request.
  // A PROPFIND of /SPOOL/ comes first, then MKCOL for the hour folder, then one PUT per file.
  const Failure cases[] = {
      {"nothing listens",
       "127.0.0.1\n" + closedPort + "\n0\n" + user + "\n" + password + "\n",
       oneFile,
       kSeventhOfDecember0940 + 40 * kHour,
       {Message("http://127.0.0.1:" + closedPort + messages::kConnectFailedSuffix)},
       "PROPFIND /SPOOL/: ",
       true},
      {"TLS to a plain listener",
       ConfigFor(apache, true),
       oneFile,
       kSeventhOfDecember0940 + 42 * kHour,
       {Message("https://127.0.0.1:" + Port(apache) + messages::kConnectFailedSuffix)},
       "connecting to https://127.0.0.1:" + Port(apache) + ": ",
       true},
      {"wrong password",
       ConfigFor(apache, false, wrongPassword),
       oneFile,
       kSeventhOfDecember0940 + 43 * kHour,
       {Message(apacheUrl + messages::kConnectFailedSuffix)},
       "PROPFIND /SPOOL/: HTTP 401",
       false},
      {"no /SPOOL/",
       ConfigFor(noSpool),
       oneFile,
       kSeventhOfDecember0940 + 44 * kHour,
       {Message(noSpool.baseUrl + messages::kConnectFailedSuffix)},
       "PROPFIND /SPOOL/: HTTP 404",
       false},
      {"no agent/data/",
       ConfigFor(noAgent),
       oneFile,
       noAgentAt,
       {Message(messages::kMakeFolderPrefix + Hour(noAgentAt) + messages::kMakeFolderSuffix)},
       "MKCOL /SPOOL/agent/data/" + Hour(noAgentAt) + "/: HTTP 409",
       false},
      {"one PUT refused",
       ConfigFor(apache),
       {{"KZ-1.dat", "one"}, {refused, "two"}, {"KZ-x.dat", "three!"}},
       refusedAt,
       {Progress(3, 12), Progress(3, 12), Message(refused + messages::kUploadFailedSuffix), Progress(9, 12)},
       "PUT /SPOOL/agent/data/" + Hour(refusedAt) + "/" + refused + ": HTTP 403",
       false},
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
    // A reason record follows each event without values, that is, each failure message.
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
    // Neither the right nor the wrong password may appear anywhere in the log.
    EXPECT_EQ(log.find(password), std::string::npos);
    EXPECT_EQ(log.find(wrongPassword), std::string::npos);
  }
  // The refused file stayed away; the others of that job arrived.
  const fs::path refusedFolder = apache.root / "SPOOL" / "agent" / "data" / Hour(refusedAt);
  EXPECT_EQ(ReadFileBytes(refusedFolder / "KZ-1.dat"), "one");
  EXPECT_EQ(ReadFileBytes(refusedFolder / "KZ-x.dat"), "three!");
  EXPECT_FALSE(fs::exists(refusedFolder / refused));
}

TEST_F(UploadTest, AnEmptyPortIsTheSchemesDefaultAndTheProxyUsedIsLoggedWithoutItsPassword) {
  // The request goes to a proxy the test owns, so no port 80 is needed: the
  // URL it is asked for shows the port left out.
  test::CannedHttpServer proxy("HTTP/1.1 404 Not Found", "");
  const std::string proxyHostPort = proxy.BaseUrl().substr(std::string("http://").size());
  env_.Set("http_proxy", "http://proxy-user:Proxy-Secret-9@" + proxyHostPort)
      .Set("no_proxy", "")
      .Set("NO_PROXY", "")
      .Set("all_proxy", "")
      .Set("ALL_PROXY", "");
  const long long time = kSeventhOfDecember0940 + 45 * kHour;
  const ScopedClock clock(time);
  CTransferCoordinator coordinator;
  // The empty port line means the request URL carries no port, as the proxy's recorded request
  // line shows.
  Configure(coordinator, "127.0.0.1\n\n0\nuser\nJob-Secret-1\n");
  Put(coordinator, "KZ-1.dat", "data");

  EXPECT_FALSE(coordinator.Upload());

  EXPECT_EQ(dialog_.events,
            (std::vector<Event>{Message(std::string("http://127.0.0.1") + messages::kConnectFailedSuffix)}));
  EXPECT_EQ(proxy.RequestLines(), std::vector<std::string>{"PROPFIND http://127.0.0.1/SPOOL/ HTTP/1.1"});
  const std::string log = ReadFileBytes(coordinator.OutputFolder() / "operations.log");
  // The log names the proxy and the variable it came from, without the user part of the proxy URL.
  EXPECT_NE(log.find("proxy: http://" + proxyHostPort + "/ (http_proxy)"), std::string::npos) << log;
  EXPECT_NE(log.find("PROPFIND /SPOOL/: HTTP 404"), std::string::npos) << log;
  EXPECT_EQ(log.find("Proxy-Secret-9"), std::string::npos) << log;
  EXPECT_EQ(log.find("Job-Secret-1"), std::string::npos) << log;
}

// Like ConfigFor, but built from a bare port number for servers started by the test itself.
std::string PortConfig(int port, bool https) {
  return "127.0.0.1\n" + std::to_string(port) + "\n" + (https ? "1" : "0") + "\n" +
         test::ServerSetting("DORNASET_DAV_USER") + "\n" + test::ServerSetting("DORNASET_DAV_PASSWORD") + "\n";
}

TEST_F(UploadTest, AnHttpsServerIsTrustedOnFirstUseAndThenOnlyWithThatKey) {
  test::TlsApache server;
  ASSERT_TRUE(server.Start());
  const std::string config = PortConfig(server.Port(), true);
  const fs::path knownServers = home_.path() / "config" / "dornaset" / "known_servers";
  const std::string firstPin = test::KeyPinOf(server.Certificate().string());
  // known_servers stores one line per server: host:port, a space, the key pin.
  const std::string line = "127.0.0.1:" + std::to_string(server.Port()) + " " + firstPin + "\n";
  const long long time = kSeventhOfDecember0940 + 50 * kHour;
  const ScopedClock clock(time);
  const fs::path remote = server.Root() / "SPOOL" / "agent" / "data" / Hour(time);

  // First use: delivered, and the key recorded, owner-only.
  for (const char* name : {"KZ-0-1220261209114000.dat", "KZ-0-0120261209114000.dat"}) {
    SCOPED_TRACE(name);
    CTransferCoordinator job;
    Configure(job, config);
    Put(job, name, name);
    EXPECT_TRUE(job.Upload());
    EXPECT_EQ(ReadFileBytes(remote / name), name);
    // The second job finds the key on record and adds nothing.
    EXPECT_EQ(ReadFileBytes(knownServers), line);
    struct stat st {};
    ASSERT_EQ(::stat(knownServers.c_str(), &st), 0);
    // The file must be readable and writable by the owner only (0600).
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // Another server on the same port, with a certificate of its own.
  ASSERT_TRUE(server.Start());
  const std::string secondPin = test::KeyPinOf(server.Certificate().string());
  ASSERT_NE(secondPin, firstPin);
  const std::uintmax_t logStart = fs::file_size(server.AccessLog());
  CTransferCoordinator job;
  Configure(job, config);
  std::vector<std::string> reasons;
  // The handler receives the same reason text that is also written to operations.log.
  job.SetReasonHandler([&](const std::string& reason) { reasons.push_back(reason); });
  Put(job, "KZ-0-1220261209114001.dat", "must not arrive");
  dialog_.events.clear();

  // A changed key on a known host:port fails the job during the handshake, before any HTTP
  // request, and known_servers stays unchanged.
  EXPECT_FALSE(job.Upload());

  EXPECT_EQ(dialog_.events, (std::vector<Event>{Message("https://127.0.0.1:" + std::to_string(server.Port()) +
                                                        messages::kConnectFailedSuffix)}));
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_NE(reasons[0].find(firstPin), std::string::npos) << reasons[0];
  EXPECT_NE(reasons[0].find(secondPin), std::string::npos) << reasons[0];
  EXPECT_NE(reasons[0].find("delete the line"), std::string::npos) << reasons[0];
  EXPECT_NE(reasons[0].find(knownServers.string()), std::string::npos) << reasons[0];
  EXPECT_NE(ReadFileBytes(job.OutputFolder() / "operations.log").find(reasons[0]), std::string::npos);
  // Not one HTTP request reached the new server: it saw handshakes only.
  EXPECT_EQ(fs::file_size(server.AccessLog()), logStart) << ReadFileBytes(server.AccessLog()).substr(logStart);
  EXPECT_EQ(ReadFileBytes(knownServers), line);
}

TEST_F(UploadTest, ServerCaPemBesideConfigIniIsTheOnlyTrust) {
  const std::string testCa = test::ServerSetting("DORNASET_TEST_CA_CERT");
  test::TlsApache server;
  ASSERT_TRUE(server.Start(testCa, test::ServerSetting("DORNASET_TEST_CA_KEY")));
  const fs::path knownServers = home_.path() / "config" / "dornaset" / "known_servers";
  const long long time = kSeventhOfDecember0940 + 51 * kHour;
  const ScopedClock clock(time);

  // A certificate that CA signed just now passes.
  CTransferCoordinator job;
  // Passing testCa places it beside Config.ini as server-ca.pem, which becomes the trust anchor.
  Configure(job, PortConfig(server.Port(), true), testCa);
  Put(job, "KZ-0-1220261209124000.dat", "signed by the CA");
  EXPECT_TRUE(job.Upload());
  EXPECT_EQ(ReadFileBytes(server.Root() / "SPOOL" / "agent" / "data" / Hour(time) / "KZ-0-1220261209124000.dat"),
            "signed by the CA");

  // A self-signed server is refused with that file in place, not trusted on first use.
  const DavServer selfSigned = test::ApacheHttps();
  CTransferCoordinator refused;
  Configure(refused, ConfigFor(selfSigned, true), testCa);
  Put(refused, "KZ-0-1220261209124001.dat", "must not arrive");
  dialog_.events.clear();
  EXPECT_FALSE(refused.Upload());
  EXPECT_EQ(dialog_.events, (std::vector<Event>{Message(selfSigned.baseUrl + messages::kConnectFailedSuffix)}));
  // With server-ca.pem present, the self-signed server is refused outright and known_servers is
  // never created, so no key is pinned.
  EXPECT_FALSE(fs::exists(knownServers));
}

// nginx replaces a file whatever If-None-Match says, Apache answers 412; on
// both the file already there stays, and the job's file moves on a second.
TEST_F(UploadTest, ATakenNameMovesTheFileToTheNextFreeSecondAndReplacesNothing) {
  const std::pair<DavServer (*)(), long long> servers[] = {{&test::Nginx, 52}, {&test::ApacheHttp, 53}};
  for (const auto& [make, hours] : servers) {
    const DavServer server = make();
    SCOPED_TRACE(server.name);
    const long long time = kSeventhOfDecember0940 + hours * kHour;
    const fs::path remote = HourFolder(server, time);
    // The hour folder is made in advance and given SPOOL's ownership, so the server can still
    // write into it.
    fs::create_directory(remote);
    test::OwnLike(remote, server.root / "SPOOL");
    const std::string name = "KZ-0-1220261207235959.dat";
    {
      fs::ofstream(remote / name, std::ios::binary) << "someone else's";
      fs::ofstream(remote / "KZ-0-1220261208000000.dat", std::ios::binary) << "and another's";
    }
    const ScopedClock clock(time);
    CTransferCoordinator job;
    Configure(job, ConfigFor(server));
    Put(job, name, "this job's");
    // One second past the first clash is free on the server but taken in the output folder, so the
    // name must skip it as well.
    PutStray(job, "KZ-0-1220261208000001.dat", "a local file in the way");
    dialog_.events.clear();

    EXPECT_TRUE(job.Upload());

    // The next second is taken on the server, the one after locally.
    const std::string moved = "KZ-0-1220261208000002.dat";
    EXPECT_EQ(ReadFileBytes(remote / name), "someone else's");
    EXPECT_EQ(ReadFileBytes(remote / "KZ-0-1220261208000000.dat"), "and another's");
    EXPECT_EQ(ReadFileBytes(remote / moved), "this job's");
    // The local file is renamed as well, and the job's data file list now points at the new name.
    EXPECT_EQ(job.DataFiles(), std::vector<fs::path>{job.OutputFolder() / moved});
    EXPECT_FALSE(fs::exists(job.OutputFolder() / name));
    EXPECT_EQ(ReadFileBytes(job.OutputFolder() / "KZ-0-1220261208000001.dat"), "a local file in the way");
    // "this job's" is 10 bytes, so there is a single 10 of 10 event.
    EXPECT_EQ(dialog_.events, (std::vector<Event>{Progress(10, 10)}));
    const std::string log = ReadFileBytes(job.OutputFolder() / "operations.log");
    EXPECT_NE(log.find(name + " is taken on the server; the local file is now KZ-0-1220261208000000.dat"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("KZ-0-1220261208000000.dat is taken on the server; the local file is now " + moved),
              std::string::npos)
        << log;
  }
}

}  // namespace
}  // namespace dornaset
