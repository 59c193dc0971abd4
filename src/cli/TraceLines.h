#pragma once

#include <ostream>
#include <string_view>

namespace dornaset {

/// The encryption step's trace as the command line shows it: with --verbose
/// every piece on a line of its own on standard error (a failure's
/// "Error, 174" comes without a line end, and must not run into the next
/// message), texts as they stand; without it, nowhere.
class TraceLines {
 public:
  explicit TraceLines(std::ostream* out) : out_(out) {}

  void operator()(std::string_view piece) const {
    if (out_ == nullptr || piece.empty()) return;
    *out_ << piece;
    if (piece.back() != '\n') *out_ << '\n';
    out_->flush();
  }

 private:
  std::ostream* out_;
};

}  // namespace dornaset
