/*
 * Normalises a remote path once, when it is constructed: a leading "/" is added, a trailing "/" is
 * added for folders, and runs of "/" are collapsed. Quoted then percent-encodes each piece with
 * libcurl when a URL is built.
 */
#include "webdav/CWebDavPath.h"

#include <curl/curl.h>

#include <climits>
#include <memory>
#include <new>
#include <stdexcept>

namespace dornaset {
namespace {

std::string Escape(const std::string& piece) {
  // curl_easy_escape takes the length as an int.
  if (piece.size() > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("remote path piece too long to escape");
  }
  // The handle argument has been ignored since libcurl 7.82.
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, piece.data(), static_cast<int>(piece.size())), &curl_free);
  if (!escaped) {
    throw std::bad_alloc();
  }
  return escaped.get();
}

}  // namespace

CWebDavPath::CWebDavPath(const std::string& text, bool isFolder) : text_(text.empty() ? kRoot : text) {
  if (text_.front() != '/') {
    text_ = kSeparator + text_;
  }
  if (isFolder && text_.back() != '/') {
    text_ += kSeparator;
  }
  // The search resumes at the same position after each erase, so "a///b" loses one slash per step
  // until it reads "a/b".
  for (std::size_t at = text_.find("//"); at != std::string::npos; at = text_.find("//", at)) {
    text_.erase(at, 1);
  }
}

CWebDavPath CWebDavPath::Join(const std::string& text) const { return CWebDavPath(text_ + text, false); }

bool CWebDavPath::IsFolder() const { return text_.back() == '/'; }

std::string CWebDavPath::Quoted() const {
  if (text_ == kRoot) {
    return text_;
  }
  std::string quoted;
  std::size_t start = 0;
  while (start < text_.size()) {
    std::size_t end = text_.find('/', start);
    if (end == std::string::npos) {
      end = text_.size();
    }
    // The empty piece before the leading "/" is skipped, so each output piece gets exactly one
    // separator.
    if (end > start) {
      quoted += kSeparator;
      quoted += Escape(text_.substr(start, end - start));
    }
    start = end + 1;
  }
  // A folder's trailing "/" ends the search without adding a piece, so it is put back here.
  if (IsFolder()) {
    quoted += kSeparator;
  }
  return quoted;
}

}  // namespace dornaset
