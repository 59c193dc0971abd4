#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dornaset::test {

/// Bytes from hex text; spaces are ignored so expectations can be grouped by field.
inline std::string FromHex(std::string_view hex) {
  std::string bytes;
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\n') continue;
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (v < 0) throw std::invalid_argument("bad hex");
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex");
  return bytes;
}

template <typename Bytes>
std::string ToHex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (auto b : bytes) {
    const auto v = static_cast<unsigned char>(b);
    hex.push_back(digits[v >> 4]);
    hex.push_back(digits[v & 15]);
  }
  return hex;
}

/// The byte i mod 256 at position i.
inline std::string CountingBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

// The layout restated field by field, so the expectations below do not lean
// on the writer's own helpers.
class Layout {
 public:
  Layout& Str(std::string_view text) {
    if (text.size() < 255) {
      bytes_.push_back(static_cast<char>(text.size()));
    } else {
      bytes_ += '\xFF';
      bytes_.push_back(static_cast<char>(text.size() & 0xFF));
      bytes_.push_back(static_cast<char>(text.size() >> 8));
    }
    bytes_ += text;
    return *this;
  }
  Layout& I32(std::uint32_t v) { return Little(v, 4); }
  Layout& I64(std::uint64_t v) { return Little(v, 8); }
  Layout& Raw(std::string_view raw) {
    bytes_ += raw;
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  Layout& Little(std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string bytes_;
};

/// Runs `body` in a forked child whose files may not grow beyond `limit`
/// bytes, with SIGXFSZ ignored so an oversized write fails with EFBIG instead
/// of killing the process. Returns 0 when `body` returned true, 1 when it
/// returned false, 2 when it threw, and anything else when the child died.
inline int RunWithFileSizeLimit(rlim_t limit, const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(3);
    int code = 2;
    try {
      code = body() ? 0 : 1;
    } catch (...) {
    }
    // _exit: the parent's temporary folders and test state must not be torn down here.
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace dornaset::test
