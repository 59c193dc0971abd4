#pragma once

#include <boost/program_options/options_description.hpp>

#include <string_view>

namespace dornaset {

/// Everything dornaset-cli says about itself: the help of the program and of
/// each command, exactly as printed, and the options each command accepts.
/// The manual page follows these texts.

/// "dornaset-cli --help", "dornaset-cli help".
std::string_view ProgramHelp();
/// "dornaset-cli run --help", "dornaset-cli help run".
std::string_view RunHelp();
/// "dornaset-cli decode --help", "dornaset-cli help decode".
std::string_view DecodeHelp();
/// The usage lines that follow a usage error.
std::string_view ShortUsage();
/// "dornaset-cli --version": the program, the product and its version.
std::string_view VersionText();

/// The program's own options (before any command).
boost::program_options::options_description ProgramOptions();
/// The options of `run` and of `decode`, as the parser reads them. Every one
/// of them is explained in the command's help text.
boost::program_options::options_description RunOptions();
boost::program_options::options_description DecodeOptions();
/// Options of `run` that are kept for what comes next: accepted by the
/// parser, refused with a usage error, not in the help.
boost::program_options::options_description ReservedRunOptions();

}  // namespace dornaset
