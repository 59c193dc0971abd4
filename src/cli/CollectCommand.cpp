/*
 * Runs the `collect` command. The options are parsed and checked in order: help, stray operands,
 * the output folder, then the host settings. After that the output folder is created and
 * CollectOverSsh is called with a callback that prints one line per finished host. The returned
 * outcomes feed the summary table and the exit code. Every name or reason is passed through
 * ShownText before it is printed.
 */
#include "cli/CollectCommand.h"

#include <boost/filesystem/operations.hpp>
#include <boost/program_options/variables_map.hpp>

#include <algorithm>
#include <iomanip>
#include <ostream>

#include "cli/Cli.h"
#include "cli/Help.h"
#include "cli/HostOptions.h"
#include "cli/Options.h"
#include "cli/TextEscape.h"
#include "collect/SshCollector.h"

namespace dornaset {

namespace fs = boost::filesystem;
namespace po = boost::program_options;

namespace {

// A host that succeeded shows "-" in the reason column.
std::string Describe(const collect::HostOutcome& outcome) {
  return outcome.ok ? "-" : ShownText(HostFailureReason(outcome));
}

// Widths are measured on the escaped text that is actually printed, so an escaped control
// character cannot shift the columns. The minimums 4 and 6 are the lengths of the headings "host"
// and "folder".
void PrintSummary(const std::vector<collect::HostOutcome>& outcomes, std::ostream& out) {
  std::size_t hostWidth = 4;
  std::size_t folderWidth = 6;
  for (const auto& o : outcomes) {
    hostWidth = std::max(hostWidth, ShownText(o.host.given).size());
    folderWidth = std::max(folderWidth, ShownText(o.name).size());
  }
  out << '\n'
      << std::left << std::setw(static_cast<int>(hostWidth + 2)) << "host"
      << std::setw(static_cast<int>(folderWidth + 2)) << "folder" << std::setw(8) << "result"
      << "reason\n";
  for (const auto& o : outcomes) {
    out << std::setw(static_cast<int>(hostWidth + 2)) << ShownText(o.host.given)
        << std::setw(static_cast<int>(folderWidth + 2)) << ShownText(o.name) << std::setw(8)
        << (o.ok ? "done" : "failed") << Describe(o) << '\n';
  }
  out << std::right << std::flush;
}

}  // namespace

int RunCollectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  po::variables_map values;
  std::vector<std::string> operands;
  // ParseOptions writes its own error to `err` when it refuses the command line.
  if (!ParseOptions("collect", args, CollectOptions(), values, operands, err)) return kExitInputError;
  if (values["help"].as<bool>()) {
    out << CollectHelp();
    return kExitOk;
  }
  // Hosts are given only through options, so any bare word is refused here, quoting the first one.
  if (!operands.empty()) {
    UsageError("collect",
               "unexpected argument \"" + ShownText(operands.front()) + "\" (a host is given as --host HOST)", err);
    return kExitInputError;
  }
  if (values.count("output") == 0 || values["output"].as<std::string>().empty()) {
    UsageError("collect", "no output folder given: collect needs --output DIR", err);
    return kExitInputError;
  }
  HostSettings hosts;
  // A status returned here means the host settings stopped the command, and it is passed on as it
  // is.
  if (const std::optional<int> status = ReadHostSettings("collect", values, hosts, err)) return *status;
  if (hosts.hosts.empty()) {
    UsageError("collect", "no host given: collect needs --host HOST or --hosts FILE", err);
    return kExitInputError;
  }

  const fs::path output = values["output"].as<std::string>();
  boost::system::error_code ec;
  // An existing folder is accepted. A path that exists but is not a folder passes
  // create_directories without an error code, and the is_directory test then reports "not a
  // folder".
  fs::create_directories(output, ec);
  if (ec || !fs::is_directory(output)) {
    err << "dornaset-cli: " << ShownText(output.string())
        << ": cannot make the output folder (--output): " << (ec ? ec.message() : "not a folder") << '\n';
    return kExitInputError;
  }

  // Called on a collecting thread, one host at a time: the lines never mix.
  const auto outcomes = collect::CollectOverSsh(hosts.hosts, output, hosts.options, [&](const collect::HostOutcome& o) {
    // The padding after "done" keeps host names aligned with those after "failed ".
    out << (o.ok ? "done   " : "failed ") << ShownText(o.host.given);
    if (!o.ok) out << ": " << Describe(o);
    out << '\n' << std::flush;
  });
  PrintSummary(outcomes, out);
  // Any single failed host turns the exit status into kExitFailed.
  const bool allDone = std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.ok; });
  return allDone ? kExitOk : kExitFailed;
}

}  // namespace dornaset
