#include "linuxinfo/Pattern.h"

#include <stdexcept>
#include <string>

namespace dornaset {
namespace {

// ECMAScript anchors "^"/"$" at the ends of the text only; Boost's Perl-style
// default would anchor at every line.
constexpr auto kSyntax = boost::regex::ECMAScript | boost::regex::no_mod_m;
const auto kMatchFlags = boost::match_default;

// ECMAScript's "." matches any character but the line terminators LF and CR
// (and U+2028/U+2029, which are no single byte). Boost counts the form feed
// as a line end too, with match_not_dot_newline, or matches everything
// without it; so every "." outside a bracket expression is spelt out.
std::string WithEcmaScriptDots(const char* pattern) {
  std::string result;
  bool inBracket = false;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '\\' && p[1] != '\0') {
      result += *p++;
      result += *p;
    } else if (inBracket) {
      if (*p == ']') inBracket = false;
      result += *p;
    } else if (*p == '[') {
      inBracket = true;
      result += *p;
    } else if (*p == '.') {
      result += "[^\\n\\r]";
    } else {
      result += *p;
    }
  }
  return result;
}

}  // namespace

Pattern::Pattern(const char* ecmascript) : regex_(WithEcmaScriptDots(ecmascript), kSyntax) {}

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
