#pragma once

#include <boost/regex.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace dornaset {

/// A regular expression in the ECMAScript grammar, case-sensitive, compiled
/// once. Boost.Regex backs it because libstdc++'s std::regex recurses per
/// character and overflows the stack on long lines; "^" and "$" anchor at the
/// ends of the whole text only, as in ECMAScript.
///
/// When the engine gives up on a runaway match, the text counts as not
/// matching: a hostile line must never stop a collection.
class Pattern {
 public:
  explicit Pattern(const char* ecmascript);

  /// Leftmost match anywhere in the text. With `groups`, groups[0] is the
  /// whole match and groups[i] the i-th group (empty when it took no part).
  bool Search(std::string_view text, std::vector<std::string>* groups = nullptr) const;

  /// Whether the whole text matches.
  bool Matches(std::string_view text) const;

  /// Every non-overlapping match, left to right, replaced by `replacement`
  /// (taken literally).
  std::string ReplaceAll(std::string_view text, std::string_view replacement) const;

 private:
  boost::regex regex_;
};

}  // namespace dornaset
