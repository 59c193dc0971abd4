#pragma once

namespace dornaset {

/// libcurl's process-wide set-up (all features) for the life of the object.
/// main() of each program makes exactly one, before any other thread or any
/// WebDAV request exists, and it must outlive every request.
class CurlGlobal {
 public:
  /// Throws std::runtime_error when libcurl cannot initialise.
  CurlGlobal();
  ~CurlGlobal();
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

}  // namespace dornaset
