#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dornaset::test {

/// One request as the server read it.
struct HttpRequest {
  std::string method;
  std::string target;         // as sent: a path, or a whole URL when sent to a proxy
  std::string host;           // the Host header
  std::string authorization;  // the Authorization header, empty when none was sent
  std::size_t contentLength = 0;
  std::string body;  // what was read of it
};

/// What the server does with one request.
struct HttpAction {
  enum Kind {
    kReply,         // reads the whole body, sends `status` and `body`
    kSilence,       // reads the request, then never answers
    kCloseMidBody,  // reads `bodyBytesBeforeClose` bytes of the body, then closes
    kEndlessBody,   // sends `status` and an endless body
    kDrip,          // sends `status`, then one byte of the head every two seconds, for ever
  };
  Kind kind = kReply;
  std::string status = "HTTP/1.1 200 OK";
  std::string body;
  std::size_t bodyBytesBeforeClose = 0;

  static HttpAction Reply(std::string status, std::string body = {}) {
    return {kReply, std::move(status), std::move(body), 0};
  }
  static HttpAction Silence() { return {kSilence, {}, {}, 0}; }
  static HttpAction CloseMidBody(std::size_t bytes) { return {kCloseMidBody, {}, {}, bytes}; }
  static HttpAction EndlessBody(std::string status) { return {kEndlessBody, std::move(status), {}, 0}; }
  static HttpAction Drip() { return {kDrip, "HTTP/1.1 207 Multi-Status", {}, 0}; }
};

/// A stand-in HTTP server on 127.0.0.1, one connection at a time, for the
/// faults a real server cannot be made to show on demand: silence, a
/// connection closed mid-upload, an endless reply. Each request gets the
/// action `script` chooses; every request is recorded.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<HttpAction(const HttpRequest&)> script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port_; }
  std::vector<HttpRequest> Requests() const;

 private:
  void Serve();
  void Handle(int connection);
  bool Stopping() const;

  std::function<HttpAction(const HttpRequest&)> script_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

/// A 207 multistatus naming `href` as a collection, as a WebDAV server
/// answers PROPFIND for a folder.
std::string FolderReply(const std::string& href);

/// A 207 multistatus naming `href` as a file of `size` bytes.
std::string FileReply(const std::string& href, std::size_t size);

}  // namespace dornaset::test
