/*
 * Wraps Boost.Program_options for each command's words: a hidden option collects every positional
 * word as an operand, abbreviation guessing is turned off, and a value given as a separate word
 * that looks like an option is refused. Boost's exceptions become one-line messages through
 * Describe, which uses WithValue to show an option with its value name. UsageError prints such a
 * message, the short usage and a pointer to the right help.
 */
#include "cli/Options.h"

#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/positional_options.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <ostream>

#include "cli/Help.h"
#include "cli/TextEscape.h"

namespace dornaset {
namespace po = boost::program_options;

namespace {

// The hidden option that receives every positional word; it is added only to the parser's own
// description, so it never appears in the command's help.
constexpr char kOperands[] = "operands";

// "--linux-info" -> "--linux-info DIR", from the value name the option was
// declared with.
std::string WithValue(const po::options_description& options, const std::string& option) {
  // Strips the leading dashes: "--linux-info" becomes "linux-info", the name that find_nothrow
  // looks up exactly.
  const std::string name = option.substr(option.find_first_not_of('-'));
  const po::option_description* found = options.find_nothrow(name, false);
  // Unknown names and switches (no tokens) come back unchanged; otherwise the declared value name
  // is appended, e.g. "DIR".
  if (found == nullptr || found->semantic()->max_tokens() == 0) return option;
  return option + " " + found->semantic()->name();
}

// Checks each known Boost error type in turn; anything else falls back on Boost's own text,
// escaped for the terminal.
std::string Describe(const po::error& error, const po::options_description& options) {
  if (const auto* unknown = dynamic_cast<const po::unknown_option*>(&error)) {
    return "unknown option " + ShownText(unknown->get_option_name());
  }
  if (const auto* syntax = dynamic_cast<const po::invalid_command_line_syntax*>(&error)) {
    const std::string option = syntax->get_option_name();
    switch (syntax->kind()) {
      case po::invalid_syntax::missing_parameter:
      case po::invalid_syntax::empty_adjacent_parameter:
        return option + " needs a value: " + WithValue(options, option);
      case po::invalid_syntax::extra_parameter:
        return option + " takes no value";
      default:
        break;
    }
  }
  if (const auto* repeated = dynamic_cast<const po::multiple_occurrences*>(&error)) {
    return repeated->get_option_name() + " may be given only once";
  }
  return ShownText(error.what());
}

// rfind at position 0 is a starts-with test; "-h" is the only short word counted, so "-" or
// "./--x" pass as values.
bool LooksLikeAnOption(const std::string& word) { return word.rfind("--", 0) == 0 || word == "-h"; }

}  // namespace

// An empty command marks a program-level error: "run" prints "dornaset-cli: run: WHAT", the short
// usage, then the "run --help" hint.
void UsageError(std::string_view command, const std::string& what, std::ostream& err) {
  err << "dornaset-cli: ";
  if (!command.empty()) err << command << ": ";
  err << what << '\n' << ShortUsage();
  if (!command.empty()) {
    err << "See \"dornaset-cli " << command << " --help\".\n";
  } else {
    err << "See \"dornaset-cli --help\".\n";
  }
}

bool ParseOptions(std::string_view command, const std::vector<std::string>& args,
                  const po::options_description& options, po::variables_map& values, std::vector<std::string>& operands,
                  std::ostream& err) {
  po::options_description all;
  all.add(options);
  all.add_options()(kOperands, po::value<std::vector<std::string>>());
  po::positional_options_description positional;
  // -1 lets any number of positional words go to the operands option.
  positional.add(kOperands, -1);
  try {
    // No guessing: "--out" is not "--output", so an option added later can
    // never change what an existing command line means.
    const po::parsed_options parsed =
        po::command_line_parser(args)
            .options(all)
            .positional(positional)
            .style(po::command_line_style::unix_style ^ po::command_line_style::allow_guessing)
            .run();
    // "--linux-info --output DIR" would take "--output" as the folder: a
    // value in a word of its own must not be an option. A folder whose name
    // starts with "--" can still be given as "--linux-info=--x" or "./--x".
    for (const po::option& option : parsed.options) {
      // Two original tokens means the value came as a separate word ("--output DIR");
      // "--output=--x" is one token and passes. The check runs before store, so nothing is stored
      // when it fails.
      if (option.original_tokens.size() == 2 && LooksLikeAnOption(option.original_tokens[1])) {
        const std::string& name = option.original_tokens[0];
        UsageError(command,
                   name + " needs a value: " + WithValue(options, name) + " (found the option " +
                       ShownText(option.original_tokens[1]) + ")",
                   err);
        return false;
      }
    }
    po::store(parsed, values);
    // notify can also throw a po::error, which is reported through the same catch.
    po::notify(values);
  } catch (const po::error& error) {
    UsageError(command, Describe(error, options), err);
    return false;
  }
  // Operands is left untouched when no positional word was given.
  if (values.count(kOperands) != 0) operands = values[kOperands].as<std::vector<std::string>>();
  return true;
}

}  // namespace dornaset
