#pragma once

#include <boost/filesystem/path.hpp>

#include <iosfwd>
#include <string>
#include <string_view>

namespace dornaset {

/// Decrypts and parses the data file and prints it as JSON on `out`. A file
/// that is not a well-formed encrypted KZ20 file gets a one-line reason on
/// `err` and false.
bool DecodeToJson(const boost::filesystem::path& file, std::ostream& out, std::ostream& err);

/// A JSON string literal for `text`. Valid UTF-8 passes as it is (control
/// characters escaped); text that is not valid UTF-8 becomes
/// {"invalid_utf8": "..."} with every byte from 0x80 up written as \u00XX,
/// so the bytes can be recovered exactly.
std::string JsonText(std::string_view text);

}  // namespace dornaset
