#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <string_view>

#include <sys/stat.h>

namespace dornaset::test {

/// A fresh folder under the system temporary directory, removed with its
/// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const boost::filesystem::path& path() const { return path_; }

  /// Writes `content` (bytes as given) to `name` inside the folder; returns its path.
  boost::filesystem::path Write(const std::string& name, std::string_view content) const;

 private:
  boost::filesystem::path path_;
};

/// The whole content of a file, or empty text when it cannot be read.
std::string ReadFileBytes(const boost::filesystem::path& path);

/// Sets TZ for the life of the object (and calls tzset), restoring the old value after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool hadOld_ = false;
  std::string old_;
};

/// Sets the process's umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(before_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

/// The permission bits of `path` itself (a link is not followed); 0xFFFF
/// when it cannot be looked at.
unsigned Mode(const boost::filesystem::path& path);

/// Pins dornaset::Now() to `time` for the life of the object.
class ScopedClock {
 public:
  explicit ScopedClock(long long time);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace dornaset::test
