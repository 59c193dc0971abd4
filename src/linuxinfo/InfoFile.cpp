#include "linuxinfo/InfoFile.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linuxinfo/Text.h"

namespace dornaset {
namespace fs = boost::filesystem;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Opens `path` for reading only when it is a regular file. O_NONBLOCK keeps a
// FIFO from blocking the open itself; fstat on the open descriptor then
// decides, so a file swapped for something else after a status check cannot
// slip through.
int OpenRegularFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

fs::path InfoFilePath(const fs::path& folder, const std::string& name) { return folder / fs::path(name); }

LineReader::LineReader(const fs::path& path) : fd_(OpenRegularFile(path)) {
  if (fd_ >= 0) buffer_.resize(kReadChunk);
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineReader::Fill() {
  if (atEnd_ || fd_ < 0) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of file, or a read error: either way there is nothing more to take.
    atEnd_ = true;
    return false;
  }
}

bool LineReader::Next(std::string& line, std::size_t maxLength) {
  line.clear();
  if (fd_ < 0) return false;
  bool any = false;
  bool pendingCr = false;  // a CR at the end of what was kept so far; dropped if a LF follows
  for (;;) {
    const char* data = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', available));
    const std::size_t take = newline != nullptr ? static_cast<std::size_t>(newline - data) : available;
    if (take > 0) {
      any = true;
      if (pendingCr && line.size() < maxLength) line.push_back('\r');
      pendingCr = false;
      std::size_t body = take;
      if (data[take - 1] == '\r') {
        pendingCr = true;
        --body;
      }
      if (line.size() < maxLength) line.append(data, std::min(body, maxLength - line.size()));
    }
    if (newline != nullptr) {
      begin_ += take + 1;
      return true;  // a CR pending here stood right before the LF and is dropped
    }
    begin_ = end_;
    if (!Fill()) {
      // A CR at the very end of the file has no LF after it and stays part of the line.
      if (pendingCr && line.size() < maxLength) line.push_back('\r');
      return any;
    }
  }
}

std::string ReadFirstLine(const fs::path& path) {
  LineReader reader(path);
  std::string line;
  reader.Next(line);
  return Trim(line);
}

KeyValueMap ReadKeyValueFile(const fs::path& path) {
  // The reader has a 512-byte line buffer: 511 characters and the terminator.
  constexpr std::size_t kMaxLine = 511;
  KeyValueMap map;
  LineReader reader(path);
  std::string line;
  while (reader.Next(line, kMaxLine)) {
    const std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    map[Trim(std::string_view(line).substr(0, colon))] = Trim(std::string_view(line).substr(colon + 1));
  }
  return map;
}

bool EntryExists(const fs::path& path) {
  boost::system::error_code ec;
  return fs::exists(fs::status(path, ec));
}

std::vector<std::string> ListFolder(const fs::path& folder) {
  std::vector<std::string> names;
  boost::system::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dornaset
