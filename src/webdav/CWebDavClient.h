#pragma once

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

  /// Reads "webdav_hostname", "webdav_root", "webdav_username",
  /// "webdav_password", "proxy_hostname", "proxy_username", "proxy_password",
  /// "cert_path" and "key_path"; a missing key reads as empty text.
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

  /// All nine options with their current values.
  KeyValueMap Options() const;

  /// Why the last operation failed: method, quoted path and the HTTP status
  /// or libcurl's error text, e.g. "MKCOL /SPOOL/agent/data/20261207_09/: HTTP 409".
  /// Empty after a success. Never holds a password or an Authorization header.
  const std::string& LastError() const { return lastError_; }

 private:
  CWebDavPath RequestPath(const std::string& path) const;
  std::string Url(const CWebDavPath& path) const;
  bool Propfind(const CWebDavPath& path, std::string* body);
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
  std::string lastError_;
};

}  // namespace dornaset
