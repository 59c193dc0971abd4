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
/// "dornaset-cli collect --help", "dornaset-cli help collect".
std::string_view CollectHelp();
/// The usage lines that follow a usage error.
std::string_view ShortUsage();
/// "dornaset-cli --version": the program, the product and its version.
std::string_view VersionText();

/// The program's own options (before any command).
boost::program_options::options_description ProgramOptions();
/// The options of `run`, `decode` and `collect`, as the parser reads them.
/// Every one of them is explained in the command's help text.
boost::program_options::options_description RunOptions();
boost::program_options::options_description DecodeOptions();
boost::program_options::options_description CollectOptions();
/// The options that name hosts and say how to reach them, shared by `run`
/// and `collect`.
boost::program_options::options_description HostOptions();

}  // namespace dornaset
