#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "common/KeyValueMap.h"

namespace dornaset::test {

/// A setting printed by tests/servers/start (e.g. "DORNASET_APACHE_HTTP_PORT").
/// When it is missing the current test fails (the servers are not optional)
/// and the result is empty.
std::string ServerSetting(const char* name);

/// One WebDAV server the start script runs: where to reach it and, when the
/// test may look behind its back, its document root and access log.
struct DavServer {
  std::string name;                   // for test output
  std::string baseUrl;                // "http://127.0.0.1:<port>"
  boost::filesystem::path root;       // document root holding SPOOL/; empty if not to be touched
  boost::filesystem::path accessLog;  // empty when not readable
};

DavServer ApacheHttp();
DavServer ApacheHttps();
DavServer ApacheWithoutSpool();
DavServer ApacheWithoutAgentData();
DavServer ApacheClientCert();
DavServer Nginx();

/// Client options for `server` with the test user, root "/SPOOL/"; an HTTPS
/// server is trusted through its own certificate (DORNASET_SERVER_CERT).
KeyValueMap ClientOptions(const DavServer& server);

/// The key pin ("sha256//BASE64") of a PEM certificate, as the OpenSSL
/// command line computes it: SHA-256 of the DER SubjectPublicKeyInfo.
std::string KeyPinOf(const std::string& certificate);

/// An Apache httpd of its own over HTTPS (tests/servers/tls-apache) on a free
/// port of 127.0.0.1, for tests that change the server's certificate: each
/// `Start` runs it on the same port with a certificate made just then,
/// self-signed or signed by the given CA. Stopped with the object.
class TlsApache {
 public:
  TlsApache();
  ~TlsApache();
  TlsApache(const TlsApache&) = delete;
  TlsApache& operator=(const TlsApache&) = delete;

  /// (Re)starts the server with a fresh certificate; false when it did not start.
  [[nodiscard]] bool Start(const std::string& caCert = {}, const std::string& caKey = {});
  void Stop();

  int Port() const { return port_; }
  /// The certificate of the running server.
  const boost::filesystem::path& Certificate() const { return certificate_; }
  /// Document root (holding SPOOL/) and access log ("%h %u \"%r\" %>s %b").
  boost::filesystem::path Root() const { return dir_ / "www"; }
  boost::filesystem::path AccessLog() const { return dir_ / "logs" / "access.log"; }

 private:
  boost::filesystem::path dir_;
  boost::filesystem::path certificate_;
  int port_ = 0;
};

/// A fresh folder SPOOL/<unique>/ in a server's document root, owned like
/// SPOOL/ so the server can write into it, removed with its contents at the
/// end. Tests work below it and so never meet each other's files.
class ServerFolder {
 public:
  explicit ServerFolder(const DavServer& server);
  ~ServerFolder();
  ServerFolder(const ServerFolder&) = delete;
  ServerFolder& operator=(const ServerFolder&) = delete;

  /// Path relative to the client root "/SPOOL/", e.g. "/t-1a2b-3c4d".
  const std::string& remote() const { return remote_; }
  /// The folder on disk.
  const boost::filesystem::path& local() const { return local_; }

 private:
  std::string remote_;
  boost::filesystem::path local_;
};

/// Gives `path` (made by the test, running as root or not) the owner of
/// `like`, so the server's workers may write there.
void OwnLike(const boost::filesystem::path& path, const boost::filesystem::path& like);

/// Where the server's access log ends now; pass it to `LoggedRequests` to
/// leave out what earlier runs against the same servers logged.
std::uintmax_t AccessLogEnd(const DavServer& server);

/// The access-log lines from `since` on holding `needle`, once the server has
/// logged a marker request sent after everything the test did (a server
/// writes its log after answering, so a plain read could miss the last
/// requests).
std::vector<std::string> LoggedRequests(const DavServer& server, const std::string& needle, std::uintmax_t since = 0);

/// A TCP port on 127.0.0.1 that is bound but never listens: connections are
/// refused for as long as the object lives.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace dornaset::test
