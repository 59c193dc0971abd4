#include "webdav/CWebDavRequest.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace dornaset {
namespace {

bool Readable(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  std::fclose(file);
  return true;
}

RequestTimeLimits& LimitsInForce() {
  static RequestTimeLimits limits;
  return limits;
}

}  // namespace

RequestTimeLimits SetRequestTimeLimits(const RequestTimeLimits& limits) {
  const RequestTimeLimits before = LimitsInForce();
  LimitsInForce() = limits;
  return before;
}

CWebDavHeaderList::CWebDavHeaderList(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) {
      complete_ = false;
      return;
    }
    list_ = grown;
  }
}

CWebDavHeaderList::~CWebDavHeaderList() { curl_slist_free_all(list_); }

CWebDavRequest::CWebDavRequest(const KeyValueMap& options) : handle_(curl_easy_init()) {
  if (handle_ == nullptr) {
    return;
  }
  // Server certificates are not verified: the spool servers run with
  // self-signed certificates.
  Set(CURLOPT_SSL_VERIFYHOST, 0L);
  Set(CURLOPT_SSL_VERIFYPEER, 0L);
  Set(CURLOPT_VERBOSE, 0L);

  const std::string& certPath = Lookup(options, "cert_path");
  const std::string& keyPath = Lookup(options, "key_path");
  if (!certPath.empty() && !keyPath.empty() && Readable(certPath) && Readable(keyPath)) {
    Set(CURLOPT_SSLCERTTYPE, "PEM");
    Set(CURLOPT_SSLKEYTYPE, "PEM");
    Set(CURLOPT_SSLCERT, certPath.c_str());
    Set(CURLOPT_SSLKEY, keyPath.c_str());
  }

  Set(CURLOPT_URL, Lookup(options, "webdav_hostname").c_str());
  Set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  const std::string userPassword = Lookup(options, "webdav_username") + ":" + Lookup(options, "webdav_password");
  Set(CURLOPT_USERPWD, userPassword.c_str());

  const std::string& proxyHost = Lookup(options, "proxy_hostname");
  const std::string& proxyUser = Lookup(options, "proxy_username");
  const std::string& proxyPassword = Lookup(options, "proxy_password");
  if (!proxyHost.empty() && (proxyPassword.empty() || !proxyUser.empty())) {
    Set(CURLOPT_PROXY, proxyHost.c_str());
    Set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (!proxyUser.empty()) {
      if (!proxyPassword.empty()) {
        const std::string proxyUserPassword = proxyUser + ":" + proxyPassword;
        Set(CURLOPT_PROXYUSERPWD, proxyUserPassword.c_str());
      } else {
        Set(CURLOPT_PROXYUSERNAME, proxyUser.c_str());
      }
    }
  }

  // The job runs on the user's thread: no request may wait forever, no
  // signal may be raised for a timeout, and a URL built from Config.ini can
  // only ever reach an HTTP(S) server.
  const RequestTimeLimits& limits = LimitsInForce();
  Set(CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
  Set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
  Set(CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTimeSeconds);
  Set(CURLOPT_NOSIGNAL, 1L);
  Set(CURLOPT_PROTOCOLS_STR, "http,https");
  Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Set(CURLOPT_ERRORBUFFER, errorBuffer_);
}

CWebDavRequest::~CWebDavRequest() {
  if (handle_ != nullptr) {
    curl_easy_cleanup(handle_);
  }
}

void CWebDavRequest::SetUrl(const std::string& url) { Set(CURLOPT_URL, url.c_str()); }

void CWebDavRequest::SetCustomMethod(const char* method) { Set(CURLOPT_CUSTOMREQUEST, method); }

void CWebDavRequest::SetHeaders(const CWebDavHeaderList& headers) {
  if (!headers.Complete() && setupError_ == CURLE_OK) {
    setupError_ = CURLE_OUT_OF_MEMORY;
  }
  Set(CURLOPT_HTTPHEADER, headers.Get());
}

void CWebDavRequest::CollectBody(std::string* body) {
  reply_.body = body;
  Set(CURLOPT_WRITEDATA, static_cast<void*>(&reply_));
  Set(CURLOPT_WRITEFUNCTION, &CWebDavRequest::WriteToBody);
}

void CWebDavRequest::SetUpload(std::istream& in, std::int64_t size) {
  source_.in = &in;
  source_.remaining = size;
  Set(CURLOPT_UPLOAD, 1L);
  Set(CURLOPT_READDATA, static_cast<void*>(&source_));
  Set(CURLOPT_READFUNCTION, &CWebDavRequest::ReadFromSource);
  Set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  Set(CURLOPT_BUFFERSIZE, kUploadBufferSize);
}

void CWebDavRequest::SetProgress(ProgressFunction progress) {
  progress_ = std::move(progress);
  if (progress_) {
    Set(CURLOPT_XFERINFODATA, static_cast<void*>(&progress_));
    Set(CURLOPT_XFERINFOFUNCTION, &CWebDavRequest::ReportProgress);
    Set(CURLOPT_NOPROGRESS, 0L);
  }
}

bool CWebDavRequest::Perform() {
  responseCode_ = 0;
  failure_.clear();
  if (handle_ == nullptr) {
    failure_ = "cannot create a libcurl handle";
    return false;
  }
  if (setupError_ != CURLE_OK) {
    failure_ = std::string("cannot set up the request: ") + curl_easy_strerror(setupError_);
    return false;
  }
  errorBuffer_[0] = '\0';
  reply_.tooLarge = false;
  const CURLcode code = curl_easy_perform(handle_);
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &responseCode_);
  if (reply_.tooLarge) {
    failure_ = "reply larger than " + std::to_string(kMaxReplyBytes) + " bytes";
    return false;
  }
  if (code != CURLE_OK) {
    // The error buffer says more (host, port, errno) than the code's text.
    failure_ = errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(code);
    return false;
  }
  if (responseCode_ < 200 || responseCode_ > 299) {
    failure_ = "HTTP " + std::to_string(responseCode_);
    return false;
  }
  return true;
}

std::size_t CWebDavRequest::WriteToBody(char* data, std::size_t size, std::size_t count, void* sink) {
  auto* reply = static_cast<ReplySink*>(sink);
  const std::size_t bytes = size * count;
  if (bytes > kMaxReplyBytes - reply->body->size()) {
    reply->tooLarge = true;
    return 0;  // libcurl ends the transfer
  }
  try {
    reply->body->append(data, bytes);
  } catch (const std::exception&) {
    return 0;  // makes libcurl fail the transfer instead of unwinding through C
  }
  return bytes;
}

std::size_t CWebDavRequest::ReadFromSource(char* buffer, std::size_t size, std::size_t count, void* source) {
  auto* upload = static_cast<UploadSource*>(source);
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::int64_t>(upload->remaining, static_cast<std::int64_t>(size * count)));
  if (wanted == 0) {
    return 0;
  }
  try {
    upload->in->read(buffer, static_cast<std::streamsize>(wanted));
  } catch (const std::exception&) {
    return CURL_READFUNC_ABORT;
  }
  const auto got = static_cast<std::size_t>(upload->in->gcount());
  if (got == 0) {
    // The file ended or broke before its announced size.
    return CURL_READFUNC_ABORT;
  }
  upload->remaining -= static_cast<std::int64_t>(got);
  return got;
}

int CWebDavRequest::ReportProgress(void* progress, curl_off_t, curl_off_t, curl_off_t uploadTotal,
                                   curl_off_t uploaded) {
  try {
    (*static_cast<ProgressFunction*>(progress))(uploaded, uploadTotal);
  } catch (const std::exception&) {
    return 1;  // abort rather than unwind through libcurl
  }
  return 0;
}

}  // namespace dornaset
