#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "datafile/ByteSink.h"

namespace dornaset::test {

/// A sink that takes writes until its `failAt`-th one (counted from 1), which
/// fails, as do all after it; like a disk that fills up at a chosen moment.
/// What it took is kept, and passed on to `next` when there is one. `failAt`
/// 0 never fails.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(int failAt = 0, ByteSink* next = nullptr) : failAt_(failAt), next_(next) {}

  [[nodiscard]] bool Write(const void* data, std::size_t size) override {
    ++writes;
    if (failAt_ > 0 && writes >= failAt_) return false;
    sizes.push_back(size);
    bytes.append(static_cast<const char*>(data), size);
    return next_ == nullptr || next_->Write(data, size);
  }

  int writes = 0;                  // every call, the failed ones included
  std::vector<std::size_t> sizes;  // of the writes taken
  std::string bytes;               // everything taken

 private:
  int failAt_;
  ByteSink* next_;
};

}  // namespace dornaset::test
