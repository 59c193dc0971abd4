#pragma once

#include <string>
#include <string_view>

namespace dornaset {

/// A JSON string literal for `text`. Valid UTF-8 passes as it is (control
/// characters escaped); text that is not valid UTF-8 becomes
/// {"invalid_utf8": "..."} with every byte from 0x80 up written as \u00XX,
/// so the bytes can be recovered exactly.
std::string JsonText(std::string_view text);

/// `text` as the command line prints a path, a name or a reason on one line:
/// control characters (C0, DEL and the C1 range) and bytes that are not
/// UTF-8 are escaped (\n, \r, \t, \xNN), so a name can neither end a line
/// nor steer the terminal. Printable text, Japanese included, passes as it is.
std::string ShownText(std::string_view text);

}  // namespace dornaset
