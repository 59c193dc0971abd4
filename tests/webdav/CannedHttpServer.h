#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dornaset::test {

/// A stand-in HTTP server on 127.0.0.1 that answers every request with the
/// same canned reply, for replies no real WebDAV server gives on demand
/// (other namespace prefixes, broken XML). It records each request line.
class CannedHttpServer {
 public:
  CannedHttpServer(std::string statusLine, std::string body);
  ~CannedHttpServer();
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  std::string BaseUrl() const;
  std::vector<std::string> RequestLines() const;

 private:
  void Serve();
  void Answer(int connection);

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requestLines_;
  std::thread thread_;
};

}  // namespace dornaset::test
