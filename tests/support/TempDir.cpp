/*
 * Test helpers that hold a change for the life of an object and undo it in the destructor (a
 * temporary folder, the TZ variable, the pinned clock), plus readers of a file's bytes or
 * permission bits.
 */
#include "support/TempDir.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <ctime>
#include <iterator>

#include "common/Clock.h"

namespace dornaset::test {
namespace fs = boost::filesystem;

TempDir::TempDir() : path_(fs::temp_directory_path() / fs::unique_path("dornaset-test-%%%%-%%%%-%%%%")) {
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  boost::system::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::Write(const std::string& name, std::string_view content) const {
  const fs::path file = path_ / name;
  fs::create_directories(file.parent_path());
  fs::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return file;
}

std::string ReadFileBytes(const fs::path& path) {
  fs::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  // hadOld_ tells an unset TZ from an empty one, so the destructor unsets TZ rather than setting
  // it empty.
  if (const char* old = std::getenv("TZ")) {
    hadOld_ = true;
    old_ = old;
  }
  ::setenv("TZ", tz, 1);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (hadOld_) {
    ::setenv("TZ", old_.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

ScopedClock::ScopedClock(long long time) {
  SetClock([time] { return static_cast<std::int64_t>(time); });
}

ScopedClock::~ScopedClock() { SetClock({}); }

unsigned Mode(const boost::filesystem::path& path) {
  struct stat st {};
  // 0xFFFF can never come out of the 07777 mask, whose largest value is 0xFFF.
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

}  // namespace dornaset::test
