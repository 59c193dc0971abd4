#include "linuxinfo/Pattern.h"

#include <stdexcept>

namespace dornaset {
namespace {

// ECMAScript anchors "^"/"$" at the ends of the text only and its "." stops
// at line terminators; Boost's Perl-style defaults differ on both.
constexpr auto kSyntax = boost::regex::ECMAScript | boost::regex::no_mod_m;
const auto kMatchFlags = boost::match_default | boost::match_not_dot_newline;

}  // namespace

Pattern::Pattern(const char* ecmascript) : regex_(ecmascript, kSyntax) {}

bool Pattern::Search(std::string_view text, std::vector<std::string>* groups) const {
  boost::match_results<std::string_view::const_iterator> match;
  bool found = false;
  try {
    found = boost::regex_search(text.begin(), text.end(), match, regex_, kMatchFlags);
  } catch (const std::runtime_error&) {
    // Boost.Regex throws when a match grows too complex; such a line does not match.
    found = false;
  }
  if (groups != nullptr) {
    groups->clear();
    if (found) {
      for (std::size_t i = 0; i < match.size(); ++i) {
        groups->push_back(match[i].matched ? match[i].str() : std::string());
      }
    }
  }
  return found;
}

bool Pattern::Matches(std::string_view text) const {
  try {
    return boost::regex_match(text.begin(), text.end(), regex_, kMatchFlags);
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::string Pattern::ReplaceAll(std::string_view text, std::string_view replacement) const {
  std::string result;
  try {
    boost::regex_replace(std::back_inserter(result), text.begin(), text.end(), regex_, std::string(replacement),
                         kMatchFlags | boost::regex_constants::format_literal);
  } catch (const std::runtime_error&) {
    return std::string(text);
  }
  return result;
}

}  // namespace dornaset
