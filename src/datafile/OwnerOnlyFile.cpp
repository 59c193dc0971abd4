#include "datafile/OwnerOnlyFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dornaset {

OwnerOnlyFile::OwnerOnlyFile(const boost::filesystem::path& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)) {
  // The creation mode only applies to a new file; an existing one keeps its
  // mode unless it is set here.
  if (fd_ >= 0 && ::fchmod(fd_, 0600) != 0) failed_ = true;
  if (fd_ < 0) failed_ = true;
}

OwnerOnlyFile::~OwnerOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OwnerOnlyFile::WriteAll(const void* data, std::size_t size) {
  if (fd_ < 0 || failed_) return false;
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, next, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk or a file-size limit ends a write short or with an error.
      failed_ = true;
      return false;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OwnerOnlyFile::Close() {
  if (fd_ < 0) return false;
  // Some file systems report a failed write only at close; the descriptor is
  // gone after close whatever it returns, so it is never retried.
  const int result = ::close(fd_);
  fd_ = -1;
  return result == 0 && !failed_;
}

}  // namespace dornaset
