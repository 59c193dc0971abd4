#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "common/KeyValueMap.h"

namespace dornaset {

/// HTTP header lines for one request, kept in the given order and freed with
/// the list.
class CWebDavHeaderList {
 public:
  CWebDavHeaderList() = default;
  explicit CWebDavHeaderList(const std::vector<std::string>& lines);
  ~CWebDavHeaderList();
  CWebDavHeaderList(const CWebDavHeaderList&) = delete;
  CWebDavHeaderList& operator=(const CWebDavHeaderList&) = delete;

  /// Null when empty, or when libcurl could not store a line (then `Complete` is false).
  curl_slist* Get() const { return list_; }
  bool Complete() const { return complete_; }

 private:
  curl_slist* list_ = nullptr;
  bool complete_ = true;
};

/// What keeps one request from holding the job forever. Every request made
/// after `SetRequestTimeLimits` uses the limits in force at its creation.
struct RequestTimeLimits {
  /// Seconds to wait for the TCP/TLS connection before giving up.
  long connectTimeoutSeconds = 30;
  /// A transfer slower than this many bytes per second ...
  long lowSpeedBytesPerSecond = 1;
  /// ... for this many seconds in a row is abandoned.
  long lowSpeedTimeSeconds = 60;
};

/// Replaces the limits of later requests (tests shorten them); returns the
/// ones in force before. Not for use while a request runs.
RequestTimeLimits SetRequestTimeLimits(const RequestTimeLimits& limits);

/// One configured libcurl easy handle, made from the client's options and
/// destroyed with the object. Operations set their own method, URL, headers
/// and body handling, then call `Perform` once.
///
/// HTTPS always authenticates the server, in one of three ways chosen by the
/// options: "tls_pinned_key" ("sha256//BASE64"): only a server with that
/// public key; else "tls_ca_file": a certificate chain leading to that file
/// and nothing else; else the system's CA store. Every transfer ends at once
/// when the operator stops the job (`StopRequested`) or the deadline passes.
class CWebDavRequest {
 public:
  /// The limits a request has unless SetRequestTimeLimits changed them.
  static constexpr long kConnectTimeoutSeconds = RequestTimeLimits{}.connectTimeoutSeconds;
  static constexpr long kLowSpeedLimitBytesPerSecond = RequestTimeLimits{}.lowSpeedBytesPerSecond;
  static constexpr long kLowSpeedTimeSeconds = RequestTimeLimits{}.lowSpeedTimeSeconds;
  static constexpr long kUploadBufferSize = 1000000;
  /// The largest reply body kept. A multistatus of an hour folder with
  /// thousands of data files stays far below it; a server that sends more
  /// fails the request instead of filling the memory.
  static constexpr std::size_t kMaxReplyBytes = std::size_t{64} * 1024 * 1024;
  /// `Failure` after the operator stopped the job, and after the deadline.
  static constexpr char kStoppedText[] = "stopped by the operator";
  static constexpr char kPastDeadlineText[] = "the time limit of the job's network part ran out";

  /// Receives (bytes sent so far, bytes to send) while an upload runs.
  using ProgressFunction = std::function<void(std::int64_t sent, std::int64_t total)>;

  explicit CWebDavRequest(const KeyValueMap& options);
  ~CWebDavRequest();
  CWebDavRequest(const CWebDavRequest&) = delete;
  CWebDavRequest& operator=(const CWebDavRequest&) = delete;

  void SetUrl(const std::string& url);
  /// A method other than GET/PUT, e.g. "PROPFIND" or "MKCOL".
  void SetCustomMethod(const char* method);
  /// `headers` is not owned and must outlive `Perform`.
  void SetHeaders(const CWebDavHeaderList& headers);
  /// Every received body byte is appended to `body` (not owned; must outlive
  /// `Perform`); a reply of more than kMaxReplyBytes fails the request.
  void CollectBody(std::string* body);
  /// Makes the request a PUT of `size` bytes read from `in`'s current position.
  /// `in` is not owned and must outlive `Perform`.
  void SetUpload(std::istream& in, std::int64_t size);
  /// `progress` is copied; called from inside `Perform`.
  void SetProgress(ProgressFunction progress);
  /// The transfer must end by `deadline`; past it, `Perform` sends nothing.
  void SetDeadline(std::chrono::steady_clock::time_point deadline);
  /// Only the connection (with its TLS handshake and any proxy tunnel) is
  /// made: no HTTP request, so no credentials, leave the client.
  void SetConnectOnly();
  /// Accepts any server certificate and keeps the chain, so `PeerKeyPin` can
  /// tell whose key it was. Only for a connection that sends nothing.
  void SetInspectPeer();
  /// Asks for the headers only (HEAD).
  void SetHeadOnly();

  /// The SHA-256 of the server's public key after a connection made with
  /// `SetInspectPeer`, as "sha256//BASE64"; empty when unknown.
  std::string PeerKeyPin() const;
  /// The Content-Length of the last reply, -1 when it had none.
  std::int64_t ContentLength() const;

  /// Runs the transfer. True exactly when libcurl reports success and the
  /// HTTP status is 200..299; otherwise `Failure` says why.
  [[nodiscard]] bool Perform();

  /// The HTTP status of the last `Perform`, 0 when none was received.
  long ResponseCode() const { return responseCode_; }
  /// Why `Perform` failed: "HTTP <status>" or libcurl's own error text.
  /// Never holds credentials.
  const std::string& Failure() const { return failure_; }
  /// libcurl's result of the last `Perform`.
  CURLcode Result() const { return result_; }
  /// Whether the last `Perform` ended because the job was stopped, or
  /// because its deadline passed.
  bool Stopped() const { return stopped_; }
  bool PastDeadline() const { return pastDeadline_; }
  /// The proxy libcurl took from the environment for this request, without
  /// user name or password, followed by the variable's name in brackets;
  /// empty when the request went directly to the server.
  const std::string& ProxyUsed() const { return proxyUsed_; }

 private:
  struct ReplySink {
    std::string* body = nullptr;
    bool tooLarge = false;
  };
  struct UploadSource {
    std::istream* in = nullptr;
    std::int64_t remaining = 0;
  };

  static std::size_t WriteToBody(char* data, std::size_t size, std::size_t count, void* sink);
  static std::size_t ReadFromSource(char* buffer, std::size_t size, std::size_t count, void* source);
  static int ReportProgress(void* request, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                            curl_off_t uploaded);
  static int ReadDebugText(CURL* handle, curl_infotype type, char* data, std::size_t size, void* request);

  // Remembers the first option libcurl refused, so Perform can fail with it.
  template <typename Value>
  void Set(CURLoption option, Value value) {
    if (handle_ == nullptr) {
      return;
    }
    const CURLcode code = curl_easy_setopt(handle_, option, value);
    if (code != CURLE_OK && setupError_ == CURLE_OK) {
      setupError_ = code;
    }
  }

  CURL* handle_ = nullptr;
  CURLcode setupError_ = CURLE_OK;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  ReplySink reply_;
  UploadSource source_;
  ProgressFunction progress_;
  bool hasDeadline_ = false;
  std::chrono::steady_clock::time_point deadline_;
  bool connectOnly_ = false;
  bool stopped_ = false;
  bool pastDeadline_ = false;
  long responseCode_ = 0;
  CURLcode result_ = CURLE_OK;
  std::string failure_;
  std::string proxyUsed_;
};

}  // namespace dornaset
