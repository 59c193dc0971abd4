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
      keyPath_(Lookup(options, "key_path")) {}

KeyValueMap CWebDavClient::Options() const {
  return {
      {"webdav_hostname", hostname_},      {"webdav_root", root_},
      {"webdav_username", username_},      {"webdav_password", password_},
      {"proxy_hostname", proxyHostname_},  {"proxy_username", proxyUsername_},
      {"proxy_password", proxyPassword_},  {"cert_path", certPath_},
      {"key_path", keyPath_},
  };
}

CWebDavPath CWebDavClient::RequestPath(const std::string& path) const {
  return CWebDavPath(root_, true).Join(path);
}

std::string CWebDavClient::Url(const CWebDavPath& path) const { return hostname_ + path.Quoted(); }

void CWebDavClient::Fail(const char* method, const CWebDavPath& path, const std::string& why) {
  lastError_ = std::string(method) + " " + path.Quoted() + ": " + why;
}

bool CWebDavClient::Propfind(const CWebDavPath& path, std::string* body) {
  const CWebDavHeaderList headers({"Accept: */*", "Depth: 1"});
  CWebDavRequest request(Options());
  request.SetCustomMethod("PROPFIND");
  request.SetUrl(Url(path));
  request.SetHeaders(headers);
  request.CollectBody(body);
  if (!request.Perform()) {
    Fail("PROPFIND", path, request.Failure());
    return false;
  }
  return true;
}

bool CWebDavClient::Check(const std::string& path) {
  lastError_.clear();
  std::string body;
  return Propfind(RequestPath(path), &body);
}

KeyValueMap CWebDavClient::Info(const std::string& path) {
  lastError_.clear();
  const CWebDavPath target = RequestPath(path);
  std::string body;
  if (!Propfind(target, &body)) {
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
  return type == "d:collection" || type == "D:collection";
}

bool CWebDavClient::MakeDirectory(const std::string& path) {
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
  if (!request.Perform()) {
    Fail("MKCOL", folder, request.Failure());
    return false;
  }
  lastError_.clear();
  return true;
}

bool CWebDavClient::UploadFile(const std::string& remotePath, std::istream& stream,
                               const ProgressFunction& progress) {
  lastError_.clear();
  const CWebDavPath file = RequestPath(remotePath);
  CWebDavRequest request(Options());
  request.SetUrl(Url(file));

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
  if (!request.Perform()) {
    Fail("PUT", file, request.Failure());
    return false;
  }
  return true;
}

}  // namespace dornaset
