#include "webdav/CannedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <strings.h>

namespace dornaset::test {
namespace {

// Splits the head at each CRLF and compares the header name case-insensitively. It returns the
// number after the colon, e.g. 12 for "content-LENGTH: 12", or 0 when no such header exists,
// meaning there is no body to wait for.
std::size_t ContentLength(const std::string& head) {
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find("\r\n", start);
    if (end == std::string::npos) {
      end = head.size();
    }
    const std::string line = head.substr(start, end - start);
    static constexpr char kName[] = "content-length:";
    // Requiring the line to be longer than the name skips a header whose value is empty.
    if (line.size() > sizeof kName - 1 && ::strncasecmp(line.c_str(), kName, sizeof kName - 1) == 0) {
      return std::stoul(line.substr(sizeof kName - 1));
    }
    // Steps over the CRLF. After the last line, end equals size, so start passes size and the loop
    // stops.
    start = end + 2;
  }
  return 0;
}

}  // namespace

CannedHttpServer::CannedHttpServer(std::string statusLine, std::string body) {
  // Connection: close tells the client not to reuse the connection, because Answer serves only one
  // request before the socket is closed.
  reply_ = statusLine + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero from address{}, so bind picks a free one, and getsockname then reads
  // the chosen port back into address.
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) {
      ::close(listener_);
    }
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, after reply_ and port_ are set, so Serve never sees them half built.
  thread_ = std::thread([this] { Serve(); });
}

CannedHttpServer::~CannedHttpServer() {
  // Wakes the blocked accept() so the thread can end.
  ::shutdown(listener_, SHUT_RDWR);
  // Joining before close keeps the descriptor valid while the thread may still be inside accept.
  thread_.join();
  ::close(listener_);
}

std::string CannedHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> CannedHttpServer::RequestLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestLines_;
}

void CannedHttpServer::Serve() {
  for (;;) {
    const int connection = ::accept(listener_, nullptr, nullptr);
    // accept fails once the destructor has shut the listener down, and that ends the thread.
    if (connection < 0) {
      return;
    }
    Answer(connection);
    ::close(connection);
  }
}

void CannedHttpServer::Answer(int connection) {
  std::string request;
  char buffer[4096];
  std::size_t headEnd = std::string::npos;
  // Reads until the blank line that ends the headers. A client that closes early gets no reply,
  // and its request is not recorded.
  while (headEnd == std::string::npos) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return;
    }
    request.append(buffer, static_cast<std::size_t>(got));
    headEnd = request.find("\r\n\r\n");
  }
  // The full request is the head, the 4 bytes of CRLFCRLF and the body. For example, headEnd 100
  // with Content-Length 20 needs 124 bytes.
  const std::size_t wanted = headEnd + 4 + ContentLength(request.substr(0, headEnd));
  while (request.size() < wanted) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return;
    }
    request.append(buffer, static_cast<std::size_t>(got));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the request line is kept, e.g. "PROPFIND /SPOOL/ HTTP/1.1".
    requestLines_.push_back(request.substr(0, request.find("\r\n")));
  }
  std::size_t sent = 0;
  while (sent < reply_.size()) {
    // MSG_NOSIGNAL makes a client that has gone away show up as a failed send instead of a SIGPIPE
    // that would end the test process.
    const ssize_t put = ::send(connection, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(put);
  }
}

}  // namespace dornaset::test
