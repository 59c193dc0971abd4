#pragma once

#include <cstddef>
#include <string>

namespace dornaset {

/// Where the bytes of a data file go as they are made: the encryption, the
/// encrypted file in the output folder, or memory. Writers take a sink rather
/// than a path, so the plain inventory never needs a file of its own and a
/// test can put a sink in between that fails where it likes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;

  /// Takes all `size` bytes, or returns false when they could not all be
  /// taken. A sink that failed once fails every later write as well.
  [[nodiscard]] virtual bool Write(const void* data, std::size_t size) = 0;
};

/// Keeps everything written, in memory.
class StringSink : public ByteSink {
 public:
  [[nodiscard]] bool Write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }

  std::string bytes;
};

}  // namespace dornaset
