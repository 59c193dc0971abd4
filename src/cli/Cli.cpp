#include "cli/Cli.h"

#include <boost/filesystem/path.hpp>
#include <boost/program_options/variables_map.hpp>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CollectCommand.h"
#include "cli/DecodeJson.h"
#include "cli/Help.h"
#include "cli/Options.h"
#include "cli/RunCommand.h"
#include "cli/TextEscape.h"

namespace dornaset {
namespace po = boost::program_options;

namespace {

int DecodeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  po::variables_map values;
  std::vector<std::string> operands;
  if (!ParseOptions("decode", args, DecodeOptions(), values, operands, err)) return kExitInputError;
  if (values["help"].as<bool>()) {
    out << DecodeHelp();
    return kExitOk;
  }
  if (operands.size() != 1) {
    UsageError("decode",
               operands.empty() ? "no data file given: decode FILE.dat"
                                : "one data file at a time, not also \"" + ShownText(operands[1]) + "\"",
               err);
    return kExitInputError;
  }
  return DecodeToJson(boost::filesystem::path(operands.front()), out, err) ? kExitOk : kExitFailed;
}

int Dispatch(const std::string& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "help" and "help COMMAND", the same as "--help" and "COMMAND --help".
int HelpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || (args.size() == 1 && args.front() == "help")) {
    out << ProgramHelp();
    return kExitOk;
  }
  if (args.size() > 1) {
    UsageError("help", "one command at a time: help COMMAND", err);
    return kExitInputError;
  }
  return Dispatch(args.front(), {"--help"}, out, err);
}

// One line per command.
int Dispatch(const std::string& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (command == "run") return RunCommand(args, out, err);
  if (command == "decode") return DecodeCommand(args, out, err);
  if (command == "collect") return RunCollectCommand(args, out, err);
  if (command == "help") return HelpCommand(args, out, err);
  UsageError("", "unknown command \"" + ShownText(command) + "\"", err);
  return kExitInputError;
}

}  // namespace

int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  // The program's own options stand before the command; every word from the
  // command on is the command's.
  const auto command = std::find_if(words.begin(), words.end(),
                                    [](const std::string& word) { return word.size() < 2 || word[0] != '-'; });
  po::variables_map values;
  std::vector<std::string> operands;
  if (!ParseOptions("", std::vector<std::string>(words.begin(), command), ProgramOptions(), values, operands, err)) {
    return kExitInputError;
  }
  if (values["help"].as<bool>()) {
    out << ProgramHelp();
    return kExitOk;
  }
  if (values["version"].as<bool>()) {
    out << VersionText();
    return kExitOk;
  }
  if (command == words.end()) {
    UsageError("", "no command given", err);
    return kExitInputError;
  }
  return Dispatch(*command, std::vector<std::string>(command + 1, words.end()), out, err);
}

}  // namespace dornaset
