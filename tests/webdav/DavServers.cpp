/*
 * Describes the WebDAV servers the start script runs, reading their ports, roots and logs from
 * environment variables, and builds client options for them. It also offers helpers that work
 * behind a server's back: a per-test folder in the document root, access-log reads that wait until
 * the server has written its log, a private HTTPS Apache whose certificate tests can replace, and
 * a port that refuses connections. A missing setting fails the current test without throwing, so
 * the test goes on with empty values. Socket and filesystem failures that leave nothing to test
 * throw instead.
 */
#include "webdav/DavServers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/Process.h"
#include "webdav/CWebDavClient.h"

namespace dornaset::test {
namespace fs = boost::filesystem;
namespace {

DavServer Server(const char* name, const char* scheme, const char* portSetting, const char* rootSetting) {
  DavServer server;
  server.name = name;
  server.baseUrl = std::string(scheme) + "://127.0.0.1:" + ServerSetting(portSetting);
  if (rootSetting != nullptr) {
    server.root = ServerSetting(rootSetting);
  }
  return server;
}

// Reads from byte offset since and keeps every line holding needle. A log that cannot be opened
// yields no lines.
std::vector<std::string> LinesWith(const fs::path& log, const std::string& needle, std::uintmax_t since = 0) {
  std::vector<std::string> lines;
  fs::ifstream in(log, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(since));
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace

// An empty value counts as missing, because a blank port or path would only fail later in a less
// clear way.
std::string ServerSetting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    ADD_FAILURE() << name << " is not set: run the tests through scripts/test, or start the servers with "
                  << "tests/servers/start DIR and source the variables it prints";
    return {};
  }
  return value;
}

DavServer ApacheHttp() {
  DavServer server = Server("apache-http", "http", "DORNASET_APACHE_HTTP_PORT", "DORNASET_APACHE_ROOT");
  server.accessLog = ServerSetting("DORNASET_APACHE_ACCESS_LOG");
  return server;
}

DavServer ApacheHttps() {
  DavServer server = Server("apache-https", "https", "DORNASET_APACHE_HTTPS_PORT", "DORNASET_APACHE_ROOT");
  server.accessLog = ServerSetting("DORNASET_APACHE_ACCESS_LOG");
  return server;
}

// These two servers get neither a root nor an access log, so tests can reach them only through
// HTTP.
DavServer ApacheWithoutSpool() { return Server("apache-nospool", "http", "DORNASET_APACHE_NOSPOOL_PORT", nullptr); }

DavServer ApacheWithoutAgentData() { return Server("apache-noagent", "http", "DORNASET_APACHE_NOAGENT_PORT", nullptr); }

DavServer ApacheClientCert() {
  return Server("apache-clientcert", "https", "DORNASET_APACHE_CLIENTCERT_PORT", "DORNASET_APACHE_ROOT");
}

DavServer Nginx() {
  DavServer server = Server("nginx", "http", "DORNASET_NGINX_PORT", "DORNASET_NGINX_ROOT");
  server.accessLog = ServerSetting("DORNASET_NGINX_ACCESS_LOG");
  return server;
}

// With the root "/SPOOL/", the remote paths that ServerFolder gives (e.g. "/t-1a2b-3c4d") land in
// its folder on disk. rfind(..., 0) is a prefix test, so a CA file is added only for https URLs.
KeyValueMap ClientOptions(const DavServer& server) {
  KeyValueMap options = {
      {"webdav_hostname", server.baseUrl},
      {"webdav_root", "/SPOOL/"},
      {"webdav_username", ServerSetting("DORNASET_DAV_USER")},
      {"webdav_password", ServerSetting("DORNASET_DAV_PASSWORD")},
  };
  if (server.baseUrl.rfind("https:", 0) == 0) options["tls_ca_file"] = ServerSetting("DORNASET_SERVER_CERT");
  return options;
}

// The certificate path is passed as $0 instead of being pasted into the command, so no shell
// quoting of it is needed. The newline that base64 output ends with is trimmed before the prefix
// is added.
std::string KeyPinOf(const std::string& certificate) {
  const ProcessResult r = RunProcess(
      {"/bin/sh", "-c",
       "openssl x509 -in \"$0\" -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | "
       "openssl enc -base64",
       certificate});
  std::string pin = r.out;
  while (!pin.empty() && pin.back() == '\n') pin.pop_back();
  return "sha256//" + pin;
}

TlsApache::TlsApache() {
  dir_ = fs::path(ServerSetting("DORNASET_SERVERS_DIR")) / fs::unique_path("tls-apache-%%%%-%%%%-%%%%");
  // A port that was free a moment ago: bound, read and released.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot find a free port on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  ::close(probe);
}

TlsApache::~TlsApache() {
  // Stops first so that no server is still writing into dir_ while it is removed. Errors are
  // ignored so the destructor cannot throw.
  Stop();
  boost::system::error_code ignored;
  fs::remove_all(dir_, ignored);
}

// Stopping first lets a restart take the same port again. The CA pair is passed only when caCert
// is given, otherwise the script makes a self-signed certificate. The script prints the
// certificate path, and its trailing line ends are trimmed.
bool TlsApache::Start(const std::string& caCert, const std::string& caKey) {
  Stop();
  std::vector<std::string> argv = {std::string(DORNASET_SOURCE_DIR) + "/tests/servers/tls-apache", dir_.string(),
                                   std::to_string(port_)};
  if (!caCert.empty()) {
    argv.push_back(caCert);
    argv.push_back(caKey);
  }
  const ProcessResult started = RunProcess(argv);
  if (started.exitCode != 0) {
    ADD_FAILURE() << "tests/servers/tls-apache failed: " << started.err;
    return false;
  }
  std::string path = started.out;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  certificate_ = path;
  return true;
}

void TlsApache::Stop() {
  // Only a pids file under dir_ shows that a server runs there; before the first Start nothing is
  // run.
  if (!fs::exists(dir_ / "pids")) return;
  (void)RunProcess({std::string(DORNASET_SOURCE_DIR) + "/tests/servers/stop", dir_.string()});
}

void OwnLike(const fs::path& path, const fs::path& like) {
  struct stat owner {};
  // Copies the uid and gid of like onto path, and throws if either the stat or the chown fails.
  if (::stat(like.c_str(), &owner) != 0 || ::chown(path.c_str(), owner.st_uid, owner.st_gid) != 0) {
    throw std::runtime_error("cannot give " + path.string() + " the owner of " + like.string());
  }
}

ServerFolder::ServerFolder(const DavServer& server) {
  if (server.root.empty()) {
    throw std::runtime_error("server " + server.name + " has no document root to work in");
  }
  // A random name keeps tests apart. For example, "t-1a2b-3c4d" gives remote "/t-1a2b-3c4d" and
  // local root/SPOOL/t-1a2b-3c4d.
  const fs::path spool = server.root / "SPOOL";
  const std::string name = fs::unique_path("t-%%%%-%%%%-%%%%").string();
  remote_ = "/" + name;
  local_ = spool / name;
  fs::create_directory(local_);
  OwnLike(local_, spool);
}

ServerFolder::~ServerFolder() {
  boost::system::error_code ignored;
  fs::remove_all(local_, ignored);
}

std::uintmax_t AccessLogEnd(const DavServer& server) {
  boost::system::error_code error;
  const std::uintmax_t size = fs::file_size(server.accessLog, error);
  // On failure 0 is returned, so a later LoggedRequests reads the log from its start.
  if (error) {
    ADD_FAILURE() << server.name << ": cannot read the access log " << server.accessLog;
    return 0;
  }
  return size;
}

std::vector<std::string> LoggedRequests(const DavServer& server, const std::string& needle, std::uintmax_t since) {
  if (server.accessLog.empty()) {
    ADD_FAILURE() << server.name << " has no access log to read";
    return {};
  }
  // A request nobody else sends; once it is logged, so is everything before it.
  const std::string marker = "/" + fs::unique_path("log-marker-%%%%-%%%%-%%%%").string();
  // The answer to Check does not matter; only the marker's line in the log is looked for.
  CWebDavClient client(ClientOptions(server));
  (void)client.Check(marker);
  // Polls up to 100 times at 50 ms, about five seconds, before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!LinesWith(server.accessLog, marker).empty()) {
      // Requests answered before the marker may be logged by other workers a
      // moment later.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return LinesWith(server.accessLog, needle, since);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << server.name << " never logged the marker request " << marker;
  // Still returns what has been logged so far, so the test can report its own checks as well.
  return LinesWith(server.accessLog, needle, since);
}

// Bound but never listening, the socket makes connections to the port refused. Holding it keeps
// any other socket from taking the port for as long as the object lives.
ClosedPort::ClosedPort() {
  socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (socket_ >= 0) {
      ::close(socket_);
    }
    throw std::runtime_error("cannot reserve a port on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
  // The constructor may leave socket_ at -1 only when it throws, but the check keeps close from
  // being called on an invalid descriptor.
  if (socket_ >= 0) {
    ::close(socket_);
  }
}

}  // namespace dornaset::test
