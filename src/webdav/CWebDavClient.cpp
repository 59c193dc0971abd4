/*
 * Turns each public call into one or two blocking requests. RequestPath places the caller's path
 * under "webdav_root", and a fresh CWebDavRequest is built from Options(). Run sends the request
 * and copies its stop, deadline, status and proxy state into the client. Failures become LastError
 * through Fail, or through text naming the hostname for connect-only checks. Stat and
 * MakeDirectory depend on that copied state: they read lastStatus_, stopped_ and pastDeadline_
 * after a PROPFIND to decide whether to send a second request.
 */
#include "webdav/CWebDavClient.h"

#include "webdav/PropfindReply.h"

namespace dornaset {

CWebDavClient::CWebDavClient(const KeyValueMap& options)
    : hostname_(Lookup(options, "webdav_hostname")),
      root_(Lookup(options, "webdav_root")),
      username_(Lookup(options, "webdav_username")),
      password_(Lookup(options, "webdav_password")),
      proxyHostname_(Lookup(options, "proxy_hostname")),
      proxyUsername_(Lookup(options, "proxy_username")),
      proxyPassword_(Lookup(options, "proxy_password")),
      certPath_(Lookup(options, "cert_path")),
      keyPath_(Lookup(options, "key_path")),
      caFile_(Lookup(options, "tls_ca_file")),
      pinnedKey_(Lookup(options, "tls_pinned_key")) {}

// Every request is configured from this map alone, so an option the constructor reads must also be
// listed here or requests will not see it.
KeyValueMap CWebDavClient::Options() const {
  return {
      {"webdav_hostname", hostname_},
      {"webdav_root", root_},
      {"webdav_username", username_},
      {"webdav_password", password_},
      {"proxy_hostname", proxyHostname_},
      {"proxy_username", proxyUsername_},
      {"proxy_password", proxyPassword_},
      {"cert_path", certPath_},
      {"key_path", keyPath_},
      {"tls_ca_file", caFile_},
      {"tls_pinned_key", pinnedKey_},
  };
}

// Example: root "dav" becomes "/dav/"; joining "/a/b" gives "/dav//a/b", which the path
// constructor collapses to "/dav/a/b".
CWebDavPath CWebDavClient::RequestPath(const std::string& path) const { return CWebDavPath(root_, true).Join(path); }

std::string CWebDavClient::Url(const CWebDavPath& path) const { return hostname_ + path.Quoted(); }

void CWebDavClient::Fail(const char* method, const CWebDavPath& path, const std::string& why) {
  lastError_ = std::string(method) + " " + path.Quoted() + ": " + why;
}

void CWebDavClient::SetDeadline(std::chrono::steady_clock::time_point deadline) {
  hasDeadline_ = true;
  deadline_ = deadline;
}

// The state is copied after every request, so Stopped, PastDeadline and lastStatus_ always
// describe the most recent one. proxyUsed_ is only overwritten when a proxy was reported, so an
// earlier value survives a request that reported none.
bool CWebDavClient::Run(CWebDavRequest& request) {
  if (hasDeadline_) request.SetDeadline(deadline_);
  const bool done = request.Perform();
  stopped_ = request.Stopped();
  pastDeadline_ = request.PastDeadline();
  lastStatus_ = request.ResponseCode();
  if (!request.ProxyUsed().empty()) proxyUsed_ = request.ProxyUsed();
  return done;
}

bool CWebDavClient::Propfind(const CWebDavPath& path, std::string* body, const char* depth) {
  const CWebDavHeaderList headers({"Accept: */*", std::string("Depth: ") + depth});
  CWebDavRequest request(Options());
  request.SetCustomMethod("PROPFIND");
  request.SetUrl(Url(path));
  request.SetHeaders(headers);
  request.CollectBody(body);
  if (!Run(request)) {
    Fail("PROPFIND", path, request.Failure());
    return false;
  }
  return true;
}

// The body is collected and thrown away; only success or failure matters.
bool CWebDavClient::Check(const std::string& path) {
  lastError_.clear();
  std::string body;
  return Propfind(RequestPath(path), &body);
}

KeyValueMap CWebDavClient::Info(const std::string& path) {
  lastError_.clear();
  const CWebDavPath target = RequestPath(path);
  std::string body;
  // Depth 0 asks only about the target itself, not its children.
  if (!Propfind(target, &body, "0")) {
    return {};
  }

  KeyValueMap properties;
  std::string why;
  if (!ReadPropfindReply(body, target.Text(), properties, why)) {
    Fail("PROPFIND", target, why);
    return {};
  }
  return properties;
}

bool CWebDavClient::IsDirectory(const std::string& path) {
  const std::string type = Lookup(Info(path), "type");
  // Any other spelling of the type, or an empty map after a failure, gives false.
  return type == "d:collection" || type == "D:collection";
}

bool CWebDavClient::MakeDirectory(const std::string& path) {
  // A failed Check leaves its PROPFIND error in lastError_. A successful MKCOL clears it below,
  // and a failed one replaces it.
  if (Check(path)) {
    return true;
  }
  const CWebDavPath folder = RequestPath(path).AsFolder();
  const CWebDavHeaderList headers({"Accept: */*", "Connection: Keep-Alive"});
  CWebDavRequest request(Options());
  request.SetCustomMethod("MKCOL");
  request.SetUrl(Url(folder));
  request.SetHeaders(headers);
  // Servers answer MKCOL with an HTML page; it must not reach standard output.
  std::string discarded;
  request.CollectBody(&discarded);
  if (!Run(request)) {
    Fail("MKCOL", folder, request.Failure());
    return false;
  }
  lastError_.clear();
  return true;
}

bool CWebDavClient::UploadFile(const std::string& remotePath, std::istream& stream, const ProgressFunction& progress) {
  lastError_.clear();
  const CWebDavPath file = RequestPath(remotePath);
  CWebDavRequest request(Options());
  request.SetUrl(Url(file));

  // The size is measured by seeking to the end and back, which needs a seekable stream; tellg
  // gives -1 when that fails.
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  stream.seekg(0, std::ios::beg);
  if (size < 0 || !stream) {
    Fail("PUT", file, "cannot read the local file");
    return false;
  }

  request.SetUpload(stream, size);
  std::string reply;
  request.CollectBody(&reply);
  if (progress) {
    request.SetProgress(progress);
  }
  if (!Run(request)) {
    Fail("PUT", file, request.Failure());
    return false;
  }
  return true;
}

CWebDavClient::PutOutcome CWebDavClient::UploadNewFile(const std::string& remotePath, std::istream& stream,
                                                       const ProgressFunction& progress) {
  lastError_.clear();
  const CWebDavPath file = RequestPath(remotePath);
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  stream.seekg(0, std::ios::beg);
  if (size < 0 || !stream) {
    Fail("PUT", file, "cannot read the local file");
    return PutOutcome::kFailed;
  }
  const CWebDavHeaderList headers({"If-None-Match: *"});
  CWebDavRequest request(Options());
  request.SetUrl(Url(file));
  request.SetHeaders(headers);
  request.SetUpload(stream, size);
  std::string reply;
  request.CollectBody(&reply);
  if (progress) request.SetProgress(progress);
  if (Run(request)) return PutOutcome::kStored;
  Fail("PUT", file, request.Failure());
  // 412 is the server refusing because the name exists under "If-None-Match: *"; every other
  // failure is kFailed.
  return request.ResponseCode() == 412 ? PutOutcome::kNameTaken : PutOutcome::kFailed;
}

CWebDavClient::RemoteEntry CWebDavClient::Stat(const std::string& path) {
  lastError_.clear();
  const CWebDavPath target = RequestPath(path);
  RemoteEntry entry;
  std::string body;
  bool named = false;  // the multistatus names the resource
  if (Propfind(target, &body, "0")) {
    KeyValueMap properties;
    std::string why;
    if (ReadPropfindReply(body, target.Text(), properties, why)) {
      named = true;
      entry.state = RemoteEntry::State::kPresent;
      const std::string& size = Lookup(properties, "size");
      // At most 18 digits is always below the int64 maximum of 19 digits, so stoll cannot
      // overflow. Any other size text falls through to HEAD.
      if (!size.empty() && size.size() <= 18 && size.find_first_not_of("0123456789") == std::string::npos) {
        entry.size = std::stoll(size);
        return entry;
      }
    }
  } else if (lastStatus_ == 404) {
    entry.state = RemoteEntry::State::kAbsent;
    return entry;
  } else if (stopped_ || pastDeadline_) {
    return entry;
  }
  // No size in the multistatus, or no multistatus at all: the headers of a
  // HEAD say it as well.
  CWebDavRequest request(Options());
  request.SetUrl(Url(target));
  request.SetHeadOnly();
  if (Run(request)) {
    // Success here erases any PROPFIND failure recorded earlier.
    lastError_.clear();
    entry.state = RemoteEntry::State::kPresent;
    // ContentLength gives -1 when the server sends no length.
    entry.size = request.ContentLength();
  } else if (request.ResponseCode() == 404 && !named) {
    lastError_.clear();
    entry.state = RemoteEntry::State::kAbsent;
  } else {
    Fail("HEAD", target, request.Failure());
  }
  return entry;
}

bool CWebDavClient::FetchServerKey(std::string& pin) {
  lastError_.clear();
  pin.clear();
  const CWebDavPath root = RequestPath("/");
  CWebDavRequest request(Options());
  request.SetUrl(Url(root));
  // SetInspectPeer switches off verification and the pin, so any certificate is accepted and its
  // chain is recorded for PeerKeyPin.
  request.SetConnectOnly();
  request.SetInspectPeer();
  if (!Run(request)) {
    lastError_ = "connecting to " + hostname_ + ": " + request.Failure();
    return false;
  }
  pin = request.PeerKeyPin();
  if (pin.empty()) {
    lastError_ = "connecting to " + hostname_ + ": the server showed no certificate whose key could be read";
    return false;
  }
  return true;
}

bool CWebDavClient::VerifyServer() {
  lastError_.clear();
  const CWebDavPath root = RequestPath("/");
  CWebDavRequest request(Options());
  request.SetUrl(Url(root));
  request.SetConnectOnly();
  // A connect-only request succeeds without an HTTP status, so this reports only whether
  // connecting and the configured TLS trust succeeded.
  if (!Run(request)) {
    lastError_ = "connecting to " + hostname_ + ": " + request.Failure();
    return false;
  }
  return true;
}

}  // namespace dornaset
