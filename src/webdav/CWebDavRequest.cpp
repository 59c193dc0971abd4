#include "webdav/CWebDavRequest.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/JobContext.h"
#include "webdav/CurlLibrary.h"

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

// A proxy URL as it may be logged: any user name and password taken out.
// A text libcurl's URL parser cannot read is not shown at all, since the
// secret in it could not be found either.
std::string WithoutCredentials(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return "(not shown)";
  std::string shown = "(not shown)";
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) shown = text;
    curl_free(text);
  }
  curl_url_cleanup(parsed);
  return shown;
}

// "sha256//" and the Base64 of the SHA-256 of a PEM certificate's
// SubjectPublicKeyInfo: the form libcurl's pinned public key takes.
std::string KeyPinOfPem(const std::string& pem) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                      &BIO_free);
  if (!bio) return {};
  const std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                         &X509_free);
  if (!cert) return {};
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  if (key == nullptr) return {};
  const int length = i2d_PUBKEY(key, nullptr);
  if (length <= 0) return {};
  std::vector<unsigned char> der(static_cast<std::size_t>(length));
  unsigned char* end = der.data();
  if (i2d_PUBKEY(key, &end) != length) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1) return {};
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(digestLength));
  return "sha256//" + std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(written));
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
  // The password goes only to a server that proved who it is.
  const std::string& pinnedKey = Lookup(options, "tls_pinned_key");
  const std::string& caFile = Lookup(options, "tls_ca_file");
  if (!pinnedKey.empty()) {
    // A key recorded on first use: the certificate around it may be
    // self-signed or name another host, so the key alone names the server.
    // libcurl checks the pin whether or not the chain is verified.
    Set(CURLOPT_SSL_VERIFYPEER, 0L);
    Set(CURLOPT_SSL_VERIFYHOST, 0L);
    Set(CURLOPT_PINNEDPUBLICKEY, pinnedKey.c_str());
  } else {
    Set(CURLOPT_SSL_VERIFYPEER, 1L);
    Set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) {
      // That file and nothing else: no CA folder of the system either.
      Set(CURLOPT_CAINFO, caFile.c_str());
      Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
  }
  // libcurl's own notes reach ReadDebugText only; that is where it says
  // which proxy variable it took. Header lines are never looked at.
  Set(CURLOPT_DEBUGFUNCTION, &CWebDavRequest::ReadDebugText);
  Set(CURLOPT_DEBUGDATA, static_cast<void*>(this));
  Set(CURLOPT_VERBOSE, 1L);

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
  // Every transfer, not only uploads, watches for the operator's stop and
  // the job's deadline.
  Set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  Set(CURLOPT_XFERINFOFUNCTION, &CWebDavRequest::ReportProgress);
  Set(CURLOPT_NOPROGRESS, 0L);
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

void CWebDavRequest::SetProgress(ProgressFunction progress) { progress_ = std::move(progress); }

void CWebDavRequest::SetDeadline(std::chrono::steady_clock::time_point deadline) {
  hasDeadline_ = true;
  deadline_ = deadline;
}

void CWebDavRequest::SetConnectOnly() {
  connectOnly_ = true;
  Set(CURLOPT_CONNECT_ONLY, 1L);
}

void CWebDavRequest::SetInspectPeer() {
  Set(CURLOPT_SSL_VERIFYPEER, 0L);
  Set(CURLOPT_SSL_VERIFYHOST, 0L);
  Set(CURLOPT_PINNEDPUBLICKEY, static_cast<const char*>(nullptr));
  Set(CURLOPT_CERTINFO, 1L);
}

void CWebDavRequest::SetHeadOnly() { Set(CURLOPT_NOBODY, 1L); }

std::string CWebDavRequest::PeerKeyPin() const {
  curl_certinfo* chain = nullptr;
  if (handle_ == nullptr || curl_easy_getinfo(handle_, CURLINFO_CERTINFO, &chain) != CURLE_OK || chain == nullptr ||
      chain->num_of_certs < 1) {
    return {};
  }
  // The first certificate of the chain is the server's own.
  constexpr char kCert[] = "Cert:";
  for (const curl_slist* item = chain->certinfo[0]; item != nullptr; item = item->next) {
    if (std::strncmp(item->data, kCert, sizeof kCert - 1) == 0) return KeyPinOfPem(item->data + sizeof kCert - 1);
  }
  return {};
}

std::int64_t CWebDavRequest::ContentLength() const {
  curl_off_t length = -1;
  if (handle_ == nullptr || curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
    return -1;
  }
  return length;
}

bool CWebDavRequest::Perform() {
  responseCode_ = 0;
  result_ = CURLE_OK;
  failure_.clear();
  if (handle_ == nullptr) {
    const std::string why = CurlLibraryFailure();
    failure_ = why.empty() ? "cannot create a libcurl handle" : why;
    return false;
  }
  if (setupError_ != CURLE_OK) {
    failure_ = std::string("cannot set up the request: ") + curl_easy_strerror(setupError_);
    return false;
  }
  stopped_ = StopRequested();
  if (stopped_) {
    failure_ = kStoppedText;
    return false;
  }
  if (hasDeadline_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      pastDeadline_ = true;
      failure_ = kPastDeadlineText;
      return false;
    }
    Set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }
  errorBuffer_[0] = '\0';
  reply_.tooLarge = false;
  const CURLcode code = curl_easy_perform(handle_);
  result_ = code;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &responseCode_);
  if (reply_.tooLarge) {
    failure_ = "reply larger than " + std::to_string(kMaxReplyBytes) + " bytes";
    return false;
  }
  if (stopped_) {
    failure_ = kStoppedText;
    return false;
  }
  if (hasDeadline_ &&
      (pastDeadline_ || (code == CURLE_OPERATION_TIMEDOUT && std::chrono::steady_clock::now() >= deadline_))) {
    pastDeadline_ = true;
    failure_ = kPastDeadlineText;
    return false;
  }
  if (code != CURLE_OK) {
    // The error buffer says more (host, port, errno) than the code's text.
    failure_ = errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(code);
    return false;
  }
  if (connectOnly_) return true;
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

int CWebDavRequest::ReportProgress(void* request, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
  auto* self = static_cast<CWebDavRequest*>(request);
  // A non-zero answer makes libcurl end the transfer at once.
  if (StopRequested()) {
    self->stopped_ = true;
    return 1;
  }
  if (self->hasDeadline_ && std::chrono::steady_clock::now() >= self->deadline_) {
    self->pastDeadline_ = true;
    return 1;
  }
  if (!self->progress_) return 0;
  try {
    self->progress_(uploaded, uploadTotal);
  } catch (const std::exception&) {
    return 1;  // abort rather than unwind through libcurl
  }
  return 0;
}

int CWebDavRequest::ReadDebugText(CURL*, curl_infotype type, char* data, std::size_t size, void* request) {
  if (type != CURLINFO_TEXT) return 0;
  // libcurl's note when it takes a proxy from the environment:
  // "Uses proxy env variable NAME == 'URL'".
  constexpr std::string_view kPrefix = "Uses proxy env variable ";
  const std::string_view text(data, size);
  if (text.substr(0, kPrefix.size()) != kPrefix) return 0;
  try {
    const std::string_view rest = text.substr(kPrefix.size());
    const std::size_t equals = rest.find(" == '");
    const std::size_t end = rest.rfind('\'');
    if (equals == std::string_view::npos || end == std::string_view::npos || end < equals + 5) return 0;
    const std::string variable(rest.substr(0, equals));
    const std::string url(rest.substr(equals + 5, end - equals - 5));
    static_cast<CWebDavRequest*>(request)->proxyUsed_ = WithoutCredentials(url) + " (" + variable + ")";
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace dornaset
