#pragma once

#include <stdexcept>

namespace dornaset {

/// A data file that cannot be decrypted or decoded. `what()` is one line that
/// says what is wrong and, where it helps, at which byte offset.
class DataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dornaset
