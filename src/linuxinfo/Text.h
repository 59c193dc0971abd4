#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dornaset {

/// Whether `c` is one of the six white-space characters of the C locale:
/// space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// The text without its leading and trailing white space; inner white space stays.
std::string Trim(std::string_view text);

/// Splits at every space (0x20 only; a tab is not a separator), a run of spaces
/// counting once. A leading space gives an empty first field, a trailing space
/// an empty last field, and empty text one empty field.
std::vector<std::string> SplitFields(std::string_view line);

/// The same fields as SplitFields, as views into `line`, stored in `fields`
/// (emptied first). For readers that split line after line: one vector is
/// reused, no field is copied, and the split is a plain scan.
void SplitFieldViews(std::string_view line, std::vector<std::string_view>& fields);

/// Decimal conversion as atoi/atoll do it: leading white space skipped, an
/// optional sign, digits up to the first other character; no digits give 0.
/// Values beyond the type's range are clamped to its limit.
std::int32_t ParseInt(std::string_view text);
std::int64_t ParseInt64(std::string_view text);

/// strtoull with base 10 as the install-time fields use it: white space and an
/// optional sign first, then digits; no digits give 0. False when the value
/// does not fit in 64 bits.
bool ParseUnsigned64(std::string_view text, std::uint64_t& value);

}  // namespace dornaset
