// libcurl, loaded by the first request instead of at start-up (see
// os::LazyLibrary): these are the libcurl functions the program calls, each
// handing its call on to the loaded library. Without the library they fail
// the way libcurl reports a failure of its own (a null handle, an error code),
// and CurlLibraryFailure says why.
#include "webdav/CurlLibrary.h"

#include <curl/curl.h>

#include <cstdarg>
#include <string>

#include <dlfcn.h>

#include "os/LazyLibrary.h"

namespace dornaset {
namespace {

// The soname of every libcurl since 7.16, the 8.x series included.
constexpr const char* kSoname = "libcurl.so.4";

std::string SetUp(void* handle) {
  // Before any other call into the library, and only once per process.
  using GlobalInit = decltype(&::curl_global_init);
  const auto init = reinterpret_cast<GlobalInit>(::dlsym(handle, "curl_global_init"));
  if (init == nullptr) return std::string(kSoname) + " has no curl_global_init";
  const CURLcode code = init(CURL_GLOBAL_ALL);
  if (code != CURLE_OK) return "libcurl initialisation failed (code " + std::to_string(code) + ")";
  return {};
}

os::LazyLibrary& Curl() {
  static os::LazyLibrary library(kSoname, SetUp);
  return library;
}

// The library's own function `name`, looked up once.
#define DORNASET_CURL_FUNCTION(name) static const auto real = Curl().Find<decltype(&::name)>(#name)

}  // namespace

std::string CurlLibraryFailure() { return Curl().Failure(); }

}  // namespace dornaset

using dornaset::Curl;

extern "C" {

CURL* curl_easy_init() {
  DORNASET_CURL_FUNCTION(curl_easy_init);
  return real != nullptr ? real() : nullptr;
}

// The stubs must be declared as curl.h declares them, with an enum as the
// last named parameter. clang calls va_start after such a parameter undefined
// because the enum would be promoted; libcurl itself does the same, and an
// int-sized enum is passed exactly as an int on every ABI we build for.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// One argument follows the option, of the type its number range says, read
// the way libcurl reads it.
// (The name in parentheses: curl.h makes it a macro that checks for three arguments.)
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  DORNASET_CURL_FUNCTION(curl_easy_setopt);
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = real(handle, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = real(handle, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = real(handle, option, va_arg(arguments, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = real(handle, option, va_arg(arguments, curl_off_t));
  } else {
    code = real(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return code;
}

CURLcode curl_easy_perform(CURL* handle) {
  DORNASET_CURL_FUNCTION(curl_easy_perform);
  return real != nullptr ? real(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
  DORNASET_CURL_FUNCTION(curl_easy_cleanup);
  if (real != nullptr) real(handle);
}

// Every piece of information is returned through one pointer.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
  DORNASET_CURL_FUNCTION(curl_easy_getinfo);
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  const CURLcode code = real(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

const char* curl_easy_strerror(CURLcode code) {
  DORNASET_CURL_FUNCTION(curl_easy_strerror);
  return real != nullptr ? real(code) : "libcurl could not be loaded";
}

char* curl_easy_escape(CURL* handle, const char* text, int length) {
  DORNASET_CURL_FUNCTION(curl_easy_escape);
  return real != nullptr ? real(handle, text, length) : nullptr;
}

char* curl_easy_unescape(CURL* handle, const char* text, int length, int* outLength) {
  DORNASET_CURL_FUNCTION(curl_easy_unescape);
  return real != nullptr ? real(handle, text, length, outLength) : nullptr;
}

void curl_free(void* pointer) {
  DORNASET_CURL_FUNCTION(curl_free);
  if (real != nullptr) real(pointer);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  DORNASET_CURL_FUNCTION(curl_slist_append);
  return real != nullptr ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  DORNASET_CURL_FUNCTION(curl_slist_free_all);
  if (real != nullptr) real(list);
}

CURLU* curl_url() {
  DORNASET_CURL_FUNCTION(curl_url);
  return real != nullptr ? real() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  DORNASET_CURL_FUNCTION(curl_url_cleanup);
  if (real != nullptr) real(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  DORNASET_CURL_FUNCTION(curl_url_get);
  return real != nullptr ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  DORNASET_CURL_FUNCTION(curl_url_set);
  return real != nullptr ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
