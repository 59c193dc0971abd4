#include "webdav/CWebDavClient.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <climits>
#include <memory>
#include <new>

namespace dornaset {
namespace {

// Everything after the last "/" dropped; text without "/" becomes empty.
std::string CutAfterLastSeparator(const std::string& text) {
  const std::size_t last = text.rfind('/');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string Unescape(const std::string& text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return text;
  }
  int length = 0;
  std::unique_ptr<char, decltype(&curl_free)> plain(
      curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length), &curl_free);
  if (!plain) {
    throw std::bad_alloc();
  }
  return std::string(plain.get(), static_cast<std::size_t>(length));
}

// Servers choose their own prefixes for the DAV: namespace (Apache writes
// lp1:resourcetype), so elements are matched by local name only.
pugi::xml_node Child(const pugi::xml_node& parent, const char* localName) {
  const std::string query = std::string("*[local-name()='") + localName + "']";
  return parent.select_node(query.c_str()).node();
}

std::string ChildText(const pugi::xml_node& prop, const char* localName) {
  return Child(prop, localName).text().get();
}

}  // namespace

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

  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(body.data(), body.size());
  if (!parsed) {
    Fail("PROPFIND", target, std::string("reply is not well-formed XML: ") + parsed.description());
    return {};
  }

  // Servers differ in how they write the requested resource's href (case
  // of the percent-encoding, trailing "/"), so the hrefs are decoded and
  // compared up to their last "/".
  const std::string wanted = CutAfterLastSeparator(target.Text());
  const pugi::xml_node multistatus = Child(document, "multistatus");
  pugi::xml_node match;
  for (const pugi::xpath_node& response : multistatus.select_nodes("*[local-name()='response']")) {
    const std::string href = Unescape(ChildText(response.node(), "href"));
    if (CutAfterLastSeparator(href) == wanted) {
      match = response.node();
      break;
    }
  }
  if (!match) {
    Fail("PROPFIND", target, "reply names no matching resource");
    return {};
  }

  const pugi::xml_node prop = Child(Child(match, "propstat"), "prop");
  const pugi::xml_node type = Child(prop, "resourcetype").find_child([](const pugi::xml_node& node) {
    return node.type() == pugi::node_element;
  });
  return {
      {"created", ChildText(prop, "creationdate")},
      {"name", ChildText(prop, "displayname")},
      {"size", ChildText(prop, "getcontentlength")},
      {"modified", ChildText(prop, "getlastmodified")},
      {"type", type.name()},
  };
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
