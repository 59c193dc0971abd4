// The upload stage against servers that misbehave in ways a real server
// cannot be made to on demand, and against broken Config.ini files: every
// job ends, says what failed through the usual messages, and sends nothing
// anywhere but to the host written in Config.ini.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/JobContext.h"
#include "coordinator/CAbstractListener.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/Messages.h"
#include "robustness/JobRun.h"
#include "robustness/ScopedEnvironment.h"
#include "robustness/ScriptedServer.h"
#include "support/TempDir.h"
#include "webdav/CWebDavRequest.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::HttpAction;
using test::HttpRequest;
using test::ScriptedServer;
using test::TempDir;

const fs::path kSample = fs::path(DORNASET_SAMPLES_DIR) / "centos79_hp_dl180g6";

// Stalls are given up after two seconds instead of a minute.
class ShortTimeLimits {
 public:
  ShortTimeLimits() : before_(SetRequestTimeLimits({2, 1, 2})) {}
  ~ShortTimeLimits() { SetRequestTimeLimits(before_); }
  ShortTimeLimits(const ShortTimeLimits&) = delete;
  ShortTimeLimits& operator=(const ShortTimeLimits&) = delete;

 private:
  RequestTimeLimits before_;
};

class Recorder : public CAbstractListener {
 public:
  void OnMessage(const std::string& message) override { messages.push_back(message); }
  void OnEvent(const std::string& name, const KeyValueMap& values) override {
    if (name == messages::kUpdateProgress) {
      messages.push_back(name + " " + Lookup(values, messages::kUploadedSize) + "/" +
                         Lookup(values, messages::kTotalSize));
    } else {
      OnMessage(name);
    }
  }
  std::vector<std::string> messages;
};

struct JobResult {
  bool uploaded = false;
  bool stopped = false;  // the upload ended with JobStopped
  double uploadSeconds = 0;
  std::vector<std::string> messages;  // from the start of the upload stage
  std::vector<std::string> dataFiles;
  std::string log;
};

// Stands for a Config.ini that is a folder.
const std::string kConfigIsAFolder = "(a folder)";

// One whole job with `config` as Config.ini, its output folder in a private
// temporary directory; `prepare` sets the coordinator up before the upload,
// and a `stop` flag set meanwhile stops the job as the operator would.
JobResult RunJob(const std::string& config, const std::function<void(CTransferCoordinator&)>& prepare = {},
                 const std::atomic<bool>* stop = nullptr) {
  TempDir dir;
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directory(tmp);
  test::ScopedEnvironment env;
  env.Set("TMPDIR", tmp.string()).Set("XDG_CONFIG_HOME", (dir.path() / "config").string());
  fs::path configFile = dir.path() / "Config.ini";
  if (config == kConfigIsAFolder) {
    fs::create_directory(configFile);
  } else {
    configFile = dir.Write("Config.ini", config);
  }

  CTransferCoordinator coordinator;
  Recorder recorder;
  coordinator.SetExecutableFolder(dir.path());
  coordinator.SetConfigPath(configFile);
  coordinator.SetLinuxFolder(kSample);
  coordinator.LoadConfig();
  coordinator.AddListener(&recorder);
  testing::internal::CaptureStdout();
  const bool collected = coordinator.RunCollection();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(collected);

  JobResult result;
  recorder.messages.clear();
  if (prepare) prepare(coordinator);
  JobContext context;
  context.stop = stop;
  const JobContextScope scope(context);
  const auto start = std::chrono::steady_clock::now();
  try {
    result.uploaded = coordinator.Upload();
  } catch (const JobStopped&) {
    result.stopped = true;
  }
  result.uploadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  coordinator.Cleanup();
  result.messages = recorder.messages;
  // In the order the job made and sent them.
  for (const fs::path& file : coordinator.DataFiles()) result.dataFiles.push_back(file.filename().string());
  result.log = test::ReadFileBytes(coordinator.OutputFolder() / "operations.log");
  return result;
}

std::string ConfigFor(int port) { return "127.0.0.1\n" + std::to_string(port) + "\n0\nuser\npass\n"; }

enum class Keeps { kEverything, kNothing, kOneByteLess };

// Answers as a WebDAV server with /SPOOL/ and every hour folder in place,
// and remembers the size of each file stored, as `keeps` says; `put`, when
// given, decides instead what happens to each upload.
std::function<HttpAction(const HttpRequest&)> SpoolServer(std::optional<HttpAction> put = std::nullopt,
                                                          Keeps keeps = Keeps::kEverything) {
  auto files = std::make_shared<std::map<std::string, std::size_t>>();
  return [files, put, keeps](const HttpRequest& request) {
    const bool file = request.target.size() > 4 && request.target.compare(request.target.size() - 4, 4, ".dat") == 0;
    if (request.method == "PROPFIND" || request.method == "HEAD") {
      if (!file) return HttpAction::Reply("HTTP/1.1 207 Multi-Status", test::FolderReply(request.target));
      const auto stored = files->find(request.target);
      if (stored == files->end()) return HttpAction::Reply("HTTP/1.1 404 Not Found");
      if (request.method == "HEAD") return HttpAction::Reply("HTTP/1.1 200 OK");
      return HttpAction::Reply("HTTP/1.1 207 Multi-Status", test::FileReply(request.target, stored->second));
    }
    if (request.method == "PUT") {
      if (put) return *put;
      if (keeps == Keeps::kEverything) (*files)[request.target] = request.contentLength;
      if (keeps == Keeps::kOneByteLess) (*files)[request.target] = request.contentLength - 1;
      return HttpAction::Reply("HTTP/1.1 201 Created");
    }
    return HttpAction::Reply("HTTP/1.1 201 Created");
  };
}

std::size_t Count(const std::vector<HttpRequest>& requests, const std::string& method) {
  std::size_t count = 0;
  for (const HttpRequest& request : requests) count += request.method == method;
  return count;
}

TEST(ServerFaults, AServerThatNeverAnswersIsAConnectionFailure) {
  const ShortTimeLimits limits;
  ScriptedServer server([](const HttpRequest&) { return HttpAction::Silence(); });
  const JobResult job = RunJob(ConfigFor(server.Port()));
  EXPECT_FALSE(job.uploaded);
  EXPECT_EQ(job.messages, (std::vector<std::string>{"http://127.0.0.1:" + std::to_string(server.Port()) +
                                                    messages::kConnectFailedSuffix}));
  EXPECT_NE(job.log.find("PROPFIND /SPOOL/: "), std::string::npos) << job.log;
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "PROPFIND");
}

// A listener whose queue of connections is full and never accepted: the
// kernel drops further connection attempts, so connecting never completes.
class FullListener {
 public:
  FullListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      // Non-blocking: the handshake completes in the background.
      (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ::usleep(200 * 1000);  // lets the handshakes of the fillers settle
  }
  ~FullListener() {
    for (const int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[3] = {-1, -1, -1};
  int port_ = 0;
};

TEST(ServerFaults, AServerThatNeverTakesTheConnectionIsAConnectionFailure) {
  const ShortTimeLimits limits;
  const FullListener full;
  const JobResult job = RunJob(ConfigFor(full.Port()));
  EXPECT_FALSE(job.uploaded);
  EXPECT_EQ(job.messages, (std::vector<std::string>{"http://127.0.0.1:" + std::to_string(full.Port()) +
                                                    messages::kConnectFailedSuffix}));
  EXPECT_NE(job.log.find("PROPFIND /SPOOL/: Failed to connect"), std::string::npos) << job.log;
}

TEST(ServerFaults, UploadsThatStallOrAreCutOffFailEachFileAndTheJobGoesOn) {
  const ShortTimeLimits limits;
  const std::pair<const char*, HttpAction> cases[] = {
      {"never answers the PUT", HttpAction::Silence()},
      {"closes after 50 bytes of the PUT", HttpAction::CloseMidBody(50)},
      {"closes before the body", HttpAction::CloseMidBody(0)},
  };
  for (const auto& [label, put] : cases) {
    SCOPED_TRACE(label);
    ScriptedServer server(SpoolServer(put));
    const JobResult job = RunJob(ConfigFor(server.Port()));
    EXPECT_FALSE(job.uploaded);
    ASSERT_EQ(job.dataFiles.size(), 2u);
    // Each file: a progress event without its bytes, then its failure.
    ASSERT_EQ(job.messages.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(job.messages[2 * i].rfind("UPDATE_PROGRESS 0/", 0), 0u) << job.messages[2 * i];
      EXPECT_EQ(job.messages[2 * i + 1], job.dataFiles[i] + messages::kUploadFailedSuffix);
    }
    std::size_t puts = 0;
    for (const HttpRequest& request : server.Requests()) puts += request.method == "PUT";
    EXPECT_EQ(puts, 2u);
  }
}

TEST(ServerFaults, PropfindRepliesThatAreBrokenOrEndlessNeitherCrashNorFillTheMemory) {
  const ShortTimeLimits limits;
  {
    SCOPED_TRACE("endless reply");
    ScriptedServer server([](const HttpRequest&) { return HttpAction::EndlessBody("HTTP/1.1 207 Multi-Status"); });
    const JobResult job = RunJob(ConfigFor(server.Port()));
    EXPECT_FALSE(job.uploaded);
    EXPECT_EQ(job.messages, (std::vector<std::string>{"http://127.0.0.1:" + std::to_string(server.Port()) +
                                                      messages::kConnectFailedSuffix}));
    EXPECT_NE(job.log.find("PROPFIND /SPOOL/: reply larger than 67108864 bytes"), std::string::npos);
  }
  const std::string broken[] = {
      "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/SPOOL/",
      std::string("\0\xff<<>>&;\x80", 9),
      "<D:multistatus xmlns:D=\"DAV:\">" + std::string(200000, '<') + "</D:multistatus>",
      "<a>" + std::string(100000, ' ') + "</b>",
  };
  for (const std::string& body : broken) {
    SCOPED_TRACE(body.substr(0, 40));
    // A folder that cannot be read from the reply still answers PROPFIND, so
    // it counts as present and the files go up; but no reply can confirm
    // them, so none counts as delivered.
    ScriptedServer server([&body](const HttpRequest& request) {
      if (request.method == "PROPFIND") return HttpAction::Reply("HTTP/1.1 207 Multi-Status", body);
      if (request.method == "HEAD") return HttpAction::Reply("HTTP/1.1 404 Not Found");
      return HttpAction::Reply("HTTP/1.1 201 Created");
    });
    const JobResult job = RunJob(ConfigFor(server.Port()));
    EXPECT_FALSE(job.uploaded);
    EXPECT_EQ(Count(server.Requests(), "PUT"), 2u);
    ASSERT_EQ(job.messages.size(), 4u);
    EXPECT_EQ(job.messages[1], job.dataFiles[0] + messages::kUploadFailedSuffix);
    EXPECT_NE(job.log.find("but the server does not have the file"), std::string::npos) << job.log;
  }
}

TEST(ServerFaults, AServerThatAnswersSuccessButKeepsNothingWholeIsAnUploadFailure) {
  const std::pair<Keeps, const char*> cases[] = {
      {Keeps::kNothing, "but the server does not have the file"},
      {Keeps::kOneByteLess, "but the server holds "},
  };
  for (const auto& [keeps, reason] : cases) {
    SCOPED_TRACE(reason);
    ScriptedServer server(SpoolServer(std::nullopt, keeps));
    const JobResult job = RunJob(ConfigFor(server.Port()));
    EXPECT_FALSE(job.uploaded);
    ASSERT_EQ(job.dataFiles.size(), 2u);
    // The bar stays empty: no file was confirmed.
    ASSERT_EQ(job.messages.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(job.messages[2 * i].rfind("UPDATE_PROGRESS 0/", 0), 0u) << job.messages[2 * i];
      EXPECT_EQ(job.messages[2 * i + 1], job.dataFiles[i] + messages::kUploadFailedSuffix);
    }
    EXPECT_NE(job.log.find(reason), std::string::npos) << job.log;
  }
}

TEST(ServerFaults, ADripServerEndsTheJobAtItsDeadline) {
  // The connect and low-speed limits stay as they are (a minute): only the
  // job's own deadline can end it this soon.
  ScriptedServer server([](const HttpRequest&) { return HttpAction::Drip(); });
  const JobResult job =
      RunJob(ConfigFor(server.Port()), [](CTransferCoordinator& c) { c.SetNetworkTimeout(std::chrono::seconds(20)); });
  EXPECT_FALSE(job.uploaded);
  EXPECT_GE(job.uploadSeconds, 19.0);
  EXPECT_LT(job.uploadSeconds, 40.0);
  EXPECT_EQ(job.messages, (std::vector<std::string>{"http://127.0.0.1:" + std::to_string(server.Port()) +
                                                    messages::kConnectFailedSuffix}));
  EXPECT_NE(job.log.find("PROPFIND /SPOOL/: the time limit of the job's network part ran out (limit: 20 s)"),
            std::string::npos)
      << job.log;
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(ServerFaults, AStopEndsTheTransferAtOnceAndNothingMoreIsSent) {
  ScriptedServer server(SpoolServer(HttpAction::Silence()));
  std::atomic<bool> stop{false};
  std::thread operatorHand([&] {
    // Waits until the first PUT hangs, then stops the job.
    for (int i = 0; i < 200 && Count(server.Requests(), "PUT") == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
  });
  const JobResult job = RunJob(ConfigFor(server.Port()), {}, &stop);
  operatorHand.join();
  EXPECT_TRUE(job.stopped);
  EXPECT_LT(job.uploadSeconds, 15.0);
  const std::vector<HttpRequest> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "PUT");
  EXPECT_EQ(Count(requests, "PUT"), 1u);
  EXPECT_NE(job.log.find("the operator stopped the job during the upload"), std::string::npos) << job.log;
  EXPECT_EQ(job.dataFiles.size(), 2u);  // the files made stay where they are
}

// A listener that never accepts: every connection made to it waits in its
// queue, where `Connections` counts them.
class CountingListener {
 public:
  CountingListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~CountingListener() { ::close(listener_); }
  CountingListener(const CountingListener&) = delete;
  CountingListener& operator=(const CountingListener&) = delete;

  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Connections made since the last call.
  int Connections() {
    int count = 0;
    for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) ::close(fd);
    return count;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
};

TEST(ConfigInput, ABrokenServerAddressFailsToConnectWithoutAnyConnection) {
  // Anything the client sends reaches one of these two: the server, when it
  // goes to 127.0.0.1, or the proxy that libcurl takes from the environment
  // for every other host.
  ScriptedServer server(SpoolServer());
  CountingListener proxy;
  test::ScopedEnvironment env;
  env.Set("http_proxy", proxy.Url()).Set("HTTP_PROXY", proxy.Url()).Set("https_proxy", proxy.Url());
  env.Set("ALL_PROXY", proxy.Url())
      .Set("all_proxy", proxy.Url())
      .Set("no_proxy", "127.0.0.1")
      .Set("NO_PROXY", "127.0.0.1");
  const std::string port = std::to_string(server.Port());

  struct Case {
    const char* label;
    std::string config;
    std::string shownUrl;
  };
  const Case cases[] = {
      {"an empty Config.ini", "", "http://"},
      {"an empty host line", "\n\n0\nagent\ns3cret\n", "http://"},
      {"an empty host line with a port", "\n" + port + "\n0\nagent\ns3cret\n", "http://:" + port},
      {"a Config.ini that is a folder", kConfigIsAFolder, "http://"},
      {"NUL bytes in the host", std::string("127.0.0.1\0evil\n", 15) + port + "\n0\nuser\npass\n",
       "http://127.0.0.1\\x00evil:" + port},
      {"a 1 MB host line", std::string(std::size_t{1024} * 1024, 'a') + "\n" + port + "\n",
       "http://" + std::string(249, 'a') + "..."},
      {"spaces in the host", "127.0.0.1 other.example\n" + port + "\n", "http://127.0.0.1 other.example:" + port},
      {"a scheme in the host", "http://127.0.0.1\n" + port + "\n", "http://http://127.0.0.1:" + port},
      {"user info in the host", "other.example@127.0.0.1\n" + port + "\n", "http://***@127.0.0.1:" + port},
      {"user and password in the host", "agent:s3cret@127.0.0.1\n" + port + "\n0\nagent\nx\n",
       "http://***@127.0.0.1:" + port},
      {"a password and a path", "http://agent:s3cret@127.0.0.1/x\n\n", "http://***@127.0.0.1/x"},
      {"a path in the host", "127.0.0.1/x\n" + port + "\n", "http://127.0.0.1/x:" + port},
      {"a port in the host and on the port line", "127.0.0.1:" + port + "\n" + port + "\n",
       "http://127.0.0.1:" + port + ":" + port},
      {"an empty port after the host", "127.0.0.1:\n\n", "http://127.0.0.1:"},
      {"an IPv6 address without brackets", "::1\n" + port + "\n", "http://::1:" + port},
      {"empty brackets", "[]\n" + port + "\n", "http://[]:" + port},
      {"a port that is not a number", "127.0.0.1\n" + port + "a\n", "http://127.0.0.1:" + port + "a"},
      {"a port out of range", "127.0.0.1\n65536\n", "http://127.0.0.1:65536"},
      {"a signed port", "127.0.0.1\n+" + port + "\n", "http://127.0.0.1:+" + port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const JobResult job = RunJob(c.config);
    EXPECT_FALSE(job.uploaded);
    EXPECT_EQ(job.messages, (std::vector<std::string>{c.shownUrl + messages::kConnectFailedSuffix}));
    EXPECT_EQ(job.dataFiles.size(), 2u);
    EXPECT_NE(job.log.find("Config.ini: "), std::string::npos) << job.log;
    EXPECT_NE(job.log.find("no connection was made"), std::string::npos) << job.log;
    EXPECT_EQ(job.log.find("s3cret"), std::string::npos) << job.log;
    EXPECT_EQ(proxy.Connections(), 0);
  }
  EXPECT_TRUE(server.Requests().empty());

  // The same server written plainly is reached directly, under its own name,
  // whether its port stands on a line of its own or after the host, and
  // behind the byte order mark Notepad writes.
  for (const std::string& config : {ConfigFor(server.Port()), "127.0.0.1:" + port + "\n\n0\nuser\npass\n",
                                    "\xEF\xBB\xBF" + ConfigFor(server.Port())}) {
    SCOPED_TRACE(config);
    const std::size_t before = server.Requests().size();
    const JobResult job = RunJob(config);
    EXPECT_TRUE(job.uploaded) << job.log;
    EXPECT_EQ(proxy.Connections(), 0);
    const std::vector<HttpRequest> requests = server.Requests();
    ASSERT_GT(requests.size(), before);
    for (const HttpRequest& request : requests) EXPECT_EQ(request.host, "127.0.0.1:" + port);
  }
}

// The whole program: nothing of a host line that may hold a password is
// printed, and a host line that names no server reaches nobody.
TEST(ConfigInput, TheCliRefusesABrokenHostWithoutAConnectionOrAnEcho) {
  CountingListener proxy;
  const std::string configs[] = {"\n\n0\nagent\ns3cret\n", "agent:s3cret@127.0.0.1\n\n0\nagent\nx\n"};
  for (const std::string& config : configs) {
    SCOPED_TRACE(config);
    TempDir dir;
    const fs::path configFile = dir.Write("Config.ini", config);
    const test::ProcessResult r =
        test::RunCli({"run", "--linux-info", kSample.string(), "--config", configFile.string()},
                     {{"http_proxy=" + proxy.Url(), "HTTP_PROXY=" + proxy.Url(), "https_proxy=" + proxy.Url(),
                       "all_proxy=" + proxy.Url(), "no_proxy=", "NO_PROXY=", "TMPDIR=" + dir.path().string(),
                       "HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir.path() / "config").string()}});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(messages::kConnectFailedSuffix)), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_EQ(proxy.Connections(), 0);
  }
}

}  // namespace
}  // namespace dornaset
