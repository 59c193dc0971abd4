#include "linuxinfo/Text.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <limits>

namespace dornaset {

std::string Trim(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && IsWhiteSpace(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && IsWhiteSpace(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  boost::algorithm::split(fields, line, boost::algorithm::is_any_of(" "), boost::algorithm::token_compress_on);
  return fields;
}

void SplitFieldViews(std::string_view line, std::vector<std::string_view>& fields) {
  // The same fields as SplitFields (a differential test holds them equal),
  // for the readers that split tens of thousands of lines: Boost's splitter
  // calls its finder through a type-erased function for every character.
  fields.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = line.find(' ', start);
    if (space == std::string_view::npos) break;
    fields.push_back(line.substr(start, space - start));
    start = line.find_first_not_of(' ', space);
    if (start == std::string_view::npos) {
      start = line.size();  // trailing spaces: one empty last field
      break;
    }
  }
  fields.push_back(line.substr(start));
}

namespace {

// Shared by the signed conversions: the digits after white space and sign,
// accumulated with saturation so an over-long number clamps instead of wrapping.
// The leading white space and optional sign that the C conversions accept;
// `i` ends on the first digit (if any). True for a minus sign.
bool SkipSpaceAndSign(std::string_view text, std::size_t& i) {
  i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return text[i++] == '-';
  return false;
}

template <typename Int>
Int ParseSigned(std::string_view text) {
  std::size_t i = 0;
  const bool negative = SkipSpaceAndSign(text, i);
  // Accumulate as a negative number: its range is one larger than the positive one.
  constexpr Int lowest = std::numeric_limits<Int>::min();
  Int value = 0;
  bool clamped = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const Int digit = static_cast<Int>(text[i] - '0');
    if (clamped) continue;
    if (value < (lowest + digit) / 10) {
      clamped = true;
      continue;
    }
    value = static_cast<Int>(value * 10 - digit);
  }
  if (clamped) return negative ? lowest : std::numeric_limits<Int>::max();
  if (negative) return value;
  return value == lowest ? std::numeric_limits<Int>::max() : static_cast<Int>(-value);
}

}  // namespace

std::int32_t ParseInt(std::string_view text) { return ParseSigned<std::int32_t>(text); }

std::int64_t ParseInt64(std::string_view text) { return ParseSigned<std::int64_t>(text); }

bool ParseUnsigned64(std::string_view text, std::uint64_t& value) {
  std::size_t i = 0;
  const bool negative = SkipSpaceAndSign(text, i);
  std::uint64_t result = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      value = 0;
      return false;
    }
    result = result * 10 + digit;
  }
  // strtoull negates a value with a minus sign in unsigned arithmetic.
  value = negative ? (0 - result) : result;
  return true;
}

}  // namespace dornaset
