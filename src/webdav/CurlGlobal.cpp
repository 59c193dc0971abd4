/*
 * Runs libcurl's process-wide initialisation with every feature when constructed and its cleanup
 * when destroyed, turning a failed initialisation into an exception carrying libcurl's error text.
 */
#include "webdav/CurlGlobal.h"

#include <curl/curl.h>

#include <stdexcept>
#include <string>

namespace dornaset {

CurlGlobal::CurlGlobal() {
  const CURLcode code = curl_global_init(CURL_GLOBAL_ALL);
  if (code != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl initialisation failed: ") + curl_easy_strerror(code));
  }
}

CurlGlobal::~CurlGlobal() { curl_global_cleanup(); }

}  // namespace dornaset
