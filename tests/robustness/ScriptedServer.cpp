#include "robustness/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <stdexcept>

namespace dornaset::test {
namespace {

// The value of header `name` (lower case, with the colon) in the request head.
std::string Header(const std::string& head, const char* name) {
  const std::size_t length = std::char_traits<char>::length(name);
  for (std::size_t start = head.find("\r\n"); start != std::string::npos;) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.size() >= length && ::strncasecmp(line.c_str(), name, length) == 0) {
      const std::size_t value = line.find_first_not_of(' ', length);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
    start = end;
  }
  return {};
}

bool SendAll(int connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t put = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return false;
    sent += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

ScriptedServer::ScriptedServer(std::function<HttpAction(const HttpRequest&)> script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
  ::close(stopPipe_[1]);  // wakes every poll of the server thread
  thread_.join();
  ::close(stopPipe_[0]);
  ::close(listener_);
}

std::vector<HttpRequest> ScriptedServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool ScriptedServer::Stopping() const {
  pollfd stop{stopPipe_[0], POLLIN, 0};
  return ::poll(&stop, 1, 0) > 0;
}

void ScriptedServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Handle(connection);
    ::close(connection);
  }
}

void ScriptedServer::Handle(int connection) {
  // Waits for bytes from the client or for the end of the server; false at
  // the end of either.
  const auto readable = [&] {
    pollfd fds[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    return ::poll(fds, 2, -1) > 0 && fds[1].revents == 0;
  };
  std::string data;
  char buffer[65536];
  const auto receive = [&] {
    if (!readable()) return false;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
    return true;
  };

  std::size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (!receive()) return;
  }
  const std::string head = data.substr(0, headEnd);
  data.erase(0, headEnd + 4);
  HttpRequest request;
  const std::size_t space = head.find(' ');
  request.method = head.substr(0, space);
  request.target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
  request.host = Header(head, "host:");
  request.authorization = Header(head, "authorization:");
  const std::string length = Header(head, "content-length:");
  const std::size_t bodyLength = length.empty() ? 0 : std::stoul(length);
  request.contentLength = bodyLength;

  const HttpAction action = script_(request);
  const std::size_t wanted = action.kind == HttpAction::kCloseMidBody ? action.bodyBytesBeforeClose : bodyLength;
  if (wanted > 0 && Header(head, "expect:") == "100-continue") SendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
  while (data.size() < wanted && receive()) {
  }
  request.body = data.substr(0, wanted);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }

  switch (action.kind) {
    case HttpAction::kReply:
      SendAll(connection, action.status + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
                              std::to_string(action.body.size()) + "\r\nConnection: close\r\n\r\n" + action.body);
      return;
    case HttpAction::kSilence:
      // Holds the connection until the client gives up or the server ends.
      while (receive()) {
      }
      return;
    case HttpAction::kCloseMidBody:
      return;
    case HttpAction::kDrip: {
      // A header whose value never ends: the reply is never complete.
      if (!SendAll(connection, action.status + "\r\nX-Drip: ")) return;
      for (;;) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, 2000);
        if (ready < 0 || fds[1].revents != 0) return;
        if (fds[0].revents != 0 && ::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
        if (ready == 0 && !SendAll(connection, "x")) return;
      }
    }
    case HttpAction::kEndlessBody: {
      if (!SendAll(connection, action.status + "\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<?xml")) return;
      const std::string chunk(65536, ' ');
      while (!Stopping() && SendAll(connection, chunk)) {
      }
      return;
    }
  }
}

std::string FolderReply(const std::string& href) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + href +
         "</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>"
         "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>\n";
}

std::string FileReply(const std::string& href, std::size_t size) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + href +
         "</D:href><D:propstat><D:prop><D:getcontentlength>" + std::to_string(size) +
         "</D:getcontentlength><D:resourcetype/></D:prop>"
         "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>\n";
}

}  // namespace dornaset::test
