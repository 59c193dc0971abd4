#pragma once

#include <boost/filesystem/path.hpp>

#include <iosfwd>
#include <string>
#include <string_view>

#include "cli/TextEscape.h"

namespace dornaset {

/// Decrypts and parses the data file and prints it as JSON on `out`. A file
/// that is not a well-formed encrypted KZ20 file gets a one-line reason on
/// `err` and false.
bool DecodeToJson(const boost::filesystem::path& file, std::ostream& out, std::ostream& err);

}  // namespace dornaset
