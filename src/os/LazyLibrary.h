#pragma once

#include <mutex>
#include <string>

namespace dornaset::os {

/// A shared library that only some jobs need, loaded the first time one of
/// them calls into it rather than when the program starts. A program that
/// links libcurl and libarchive has the dynamic linker map and relocate some
/// forty libraries before main, which is most of the start-up of a local job;
/// a job that uploads nothing and unpacks no archive never loads them.
///
/// The library's functions are reached through stubs of the same names (see
/// CurlLibrary.cpp, ArchiveLibrary.cpp): the callers read as plain calls of
/// the library, and a function missing from the stubs fails the link.
class LazyLibrary {
 public:
  /// `soname` as the dynamic linker knows it ("libcurl.so.4"). `setUp`, when
  /// given, runs once right after the library is loaded and before any of
  /// its functions is handed out; it returns an empty text, or why the
  /// library cannot be used.
  explicit LazyLibrary(const char* soname, std::string (*setUp)(void* handle) = nullptr);
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  /// The function `name` of the library, loading the library first; nullptr
  /// when the library or the function cannot be had (`Failure` says why).
  template <typename Function>
  Function Find(const char* name) {
    return reinterpret_cast<Function>(Symbol(name));
  }

  /// Why the library cannot be used, e.g. "libcurl.so.4: cannot open shared
  /// object file: No such file or directory"; empty when it can, or when it
  /// has not been needed yet.
  std::string Failure() const;

 private:
  void* Symbol(const char* name);

  const char* soname_;
  std::string (*setUp_)(void* handle);
  std::once_flag loaded_;
  void* handle_ = nullptr;
  std::string failure_;
};

}  // namespace dornaset::os
