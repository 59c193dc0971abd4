#pragma once

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace dornaset {

/// Reads the words after a command: `--opt VALUE`, `--opt=VALUE` and
/// switches, no abbreviations; every other word is an operand. A usage
/// error is printed on `err` as one line, "dornaset-cli: COMMAND: ...",
/// naming the option and what it needs, followed by the short usage; false
/// then.
bool ParseOptions(std::string_view command, const std::vector<std::string>& args,
                  const boost::program_options::options_description& options,
                  boost::program_options::variables_map& values, std::vector<std::string>& operands, std::ostream& err);

/// Prints a usage error of `command` as ParseOptions does.
void UsageError(std::string_view command, const std::string& what, std::ostream& err);

}  // namespace dornaset
