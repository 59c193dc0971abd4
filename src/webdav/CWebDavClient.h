#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <string>

#include "common/KeyValueMap.h"
#include "webdav/CWebDavPath.h"
#include "webdav/CWebDavRequest.h"

namespace dornaset {

/// A small synchronous WebDAV client. Every operation is one blocking HTTP
/// request (MakeDirectory: up to two) on a fresh libcurl handle; between
/// operations it holds nothing but its options and the last failure.
/// All paths are relative to "webdav_root".
class CWebDavClient {
 public:
  using ProgressFunction = CWebDavRequest::ProgressFunction;

  /// What the server says of one name.
  struct RemoteEntry {
    enum class State { kAbsent, kPresent, kUnknown };
    State state = State::kUnknown;  // kUnknown: no answer either way (LastError says why)
    std::int64_t size = -1;         // bytes when present and the server tells; else -1
  };

  /// How a PUT that must not replace anything ended.
  enum class PutOutcome { kStored, kNameTaken, kFailed };

  /// Reads "webdav_hostname", "webdav_root", "webdav_username",
  /// "webdav_password", "proxy_hostname", "proxy_username", "proxy_password",
  /// "cert_path", "key_path", "tls_ca_file" and "tls_pinned_key" (see
  /// CWebDavRequest for the last two); a missing key reads as empty text.
  explicit CWebDavClient(const KeyValueMap& options);
  CWebDavClient(const CWebDavClient&) = delete;
  CWebDavClient& operator=(const CWebDavClient&) = delete;

  /// PROPFIND (Depth 1): whether `path` exists and the credentials are accepted.
  [[nodiscard]] bool Check(const std::string& path);

  /// Properties of `path`: "created", "name", "size", "modified", "type"
  /// (the qualified name of the resource type's first element, e.g.
  /// "D:collection"). Empty when the request fails, the reply is not
  /// well-formed or it names no matching resource.
  KeyValueMap Info(const std::string& path);

  /// True exactly when `Info` reports the type "d:collection" or "D:collection".
  [[nodiscard]] bool IsDirectory(const std::string& path);

  /// Makes one folder (its parent must exist). True at once, without MKCOL,
  /// when something of that name already answers PROPFIND.
  [[nodiscard]] bool MakeDirectory(const std::string& path);

  /// PUTs the whole of `stream` (measured by seeking to its end) to
  /// `remotePath`. The stream is left open.
  [[nodiscard]] bool UploadFile(const std::string& remotePath, std::istream& stream,
                                const ProgressFunction& progress = {});

  /// PROPFIND (Depth 0) of one name, then HEAD where the reply gives no
  /// size: absent on 404, present with its size on success.
  RemoteEntry Stat(const std::string& path);

  /// PUTs `stream` to `remotePath` only if nothing has that name yet
  /// ("If-None-Match: *"): kNameTaken on 412. Servers that ignore the header
  /// replace an existing file, so callers look the name up first.
  PutOutcome UploadNewFile(const std::string& remotePath, std::istream& stream, const ProgressFunction& progress = {});

  /// Makes the connection to the server (TLS handshake included) and sends
  /// nothing over it. `FetchServerKey` accepts any certificate and gives the
  /// server's public key as "sha256//BASE64"; `VerifyServer` applies the
  /// trust the options configure and tells whether the server passed it.
  [[nodiscard]] bool FetchServerKey(std::string& pin);
  [[nodiscard]] bool VerifyServer();

  /// Every later request must end by `deadline`; none starts after it.
  void SetDeadline(std::chrono::steady_clock::time_point deadline);
  /// Whether the last request ended because the job was stopped, or because
  /// the deadline passed.
  bool Stopped() const { return stopped_; }
  bool PastDeadline() const { return pastDeadline_; }
  /// The proxy the last request went through, credentials left out, with the
  /// environment variable that named it; empty for a direct connection.
  const std::string& ProxyUsed() const { return proxyUsed_; }

  /// All eleven options with their current values.
  KeyValueMap Options() const;

  /// Why the last operation failed: method, quoted path and the HTTP status
  /// or libcurl's error text, e.g. "MKCOL /SPOOL/agent/data/20261207_09/: HTTP 409".
  /// Empty after a success. Never holds a password or an Authorization header.
  const std::string& LastError() const { return lastError_; }

 private:
  CWebDavPath RequestPath(const std::string& path) const;
  std::string Url(const CWebDavPath& path) const;
  bool Propfind(const CWebDavPath& path, std::string* body, const char* depth = "1");
  bool Run(CWebDavRequest& request);
  void Fail(const char* method, const CWebDavPath& path, const std::string& why);

  std::string hostname_;
  std::string root_;
  std::string username_;
  std::string password_;
  std::string proxyHostname_;
  std::string proxyUsername_;
  std::string proxyPassword_;
  std::string certPath_;
  std::string keyPath_;
  std::string caFile_;
  std::string pinnedKey_;
  std::string lastError_;
  bool hasDeadline_ = false;
  std::chrono::steady_clock::time_point deadline_;
  bool stopped_ = false;
  bool pastDeadline_ = false;
  long lastStatus_ = 0;
  std::string proxyUsed_;
};

}  // namespace dornaset
