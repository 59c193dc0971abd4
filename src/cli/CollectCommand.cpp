#include "cli/CollectCommand.h"

#include <boost/filesystem/operations.hpp>
#include <boost/program_options.hpp>

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <optional>
#include <ostream>

#include "cli/Cli.h"
#include "collect/SshCollector.h"

namespace dornaset {

namespace fs = boost::filesystem;
namespace po = boost::program_options;

namespace {

constexpr const char* kCollectUsage =
    "usage: dornaset-cli collect (--host [USER@]HOST[:PORT])... [--hosts FILE] --output DIR\n"
    "                            [--jobs N] [--sudo] [--ssh-config FILE] [--ssh-option OPT]...\n";

std::string Describe(const collect::HostOutcome& outcome) {
  if (outcome.ok) return "-";
  std::string text = outcome.reason;
  if (!outcome.detail.empty()) text += ": " + outcome.detail;
  return EscapeForSummary(text);
}

void PrintSummary(const std::vector<collect::HostOutcome>& outcomes, std::ostream& out) {
  std::size_t hostWidth = 4;
  std::size_t folderWidth = 6;
  for (const auto& o : outcomes) {
    hostWidth = std::max(hostWidth, EscapeForSummary(o.host.given).size());
    folderWidth = std::max(folderWidth, o.name.size());
  }
  out << '\n' << std::left << std::setw(static_cast<int>(hostWidth + 2)) << "host"
      << std::setw(static_cast<int>(folderWidth + 2)) << "folder" << std::setw(8) << "result" << "reason\n";
  for (const auto& o : outcomes) {
    out << std::setw(static_cast<int>(hostWidth + 2)) << EscapeForSummary(o.host.given)
        << std::setw(static_cast<int>(folderWidth + 2)) << o.name << std::setw(8) << (o.ok ? "done" : "failed")
        << Describe(o) << '\n';
  }
  out << std::right;
}

}  // namespace

std::string EscapeForSummary(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

int RunCollectCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> hostArgs;
  std::optional<std::string> hostsFile;
  std::string output;
  unsigned jobs = 8;
  bool sudo = false;
  std::optional<std::string> sshConfig;
  std::vector<std::string> sshOptions;

  po::options_description options("collect options");
  options.add_options()
      ("host", po::value(&hostArgs)->composing(), "[USER@]HOST[:PORT], once per host")
      ("hosts", po::value<std::string>()->notifier([&](const std::string& v) { hostsFile = v; }),
       "a file of hosts, one per line, # comments")
      ("output", po::value(&output)->required(), "the folder that receives OUTPUT/<host>/")
      ("jobs", po::value(&jobs)->default_value(8), "hosts collected at once")
      ("sudo", po::bool_switch(&sudo), "run the collector through sudo -n")
      ("ssh-config", po::value<std::string>()->notifier([&](const std::string& v) { sshConfig = v; }),
       "ssh -F FILE")
      ("ssh-option", po::value(&sshOptions)->composing(), "ssh -o OPT, once per option");
  try {
    po::variables_map values;
    po::store(po::command_line_parser(args).options(options).positional({}).style(po::command_line_style::unix_style ^
                                                                   po::command_line_style::allow_guessing).run(),
              values);
    po::notify(values);
  } catch (const po::error& e) {
    err << "dornaset-cli collect: " << e.what() << '\n' << kCollectUsage;
    return kExitInputError;
  }
  if (jobs < 1) {
    err << "dornaset-cli collect: --jobs must be at least 1\n" << kCollectUsage;
    return kExitInputError;
  }

  std::vector<collect::SshHost> hosts;
  std::string error;
  for (const std::string& given : hostArgs) {
    collect::SshHost host;
    if (!collect::ParseHost(given, host, error)) {
      err << "dornaset-cli collect: " << EscapeForSummary(error) << '\n';
      return kExitInputError;
    }
    hosts.push_back(std::move(host));
  }
  if (hostsFile && !collect::ReadHostsFile(*hostsFile, hosts, error)) {
    err << "dornaset-cli collect: " << EscapeForSummary(error) << '\n';
    return kExitInputError;
  }
  if (hosts.empty()) {
    err << "dornaset-cli collect: no host given\n" << kCollectUsage;
    return kExitInputError;
  }
  collect::SshCollectOptions collectOptions;
  if (sshConfig) {
    boost::system::error_code ec;
    if (!fs::is_regular_file(*sshConfig, ec)) {
      err << "dornaset-cli collect: ssh configuration file not found: " << *sshConfig << '\n';
      return kExitInputError;
    }
    collectOptions.sshConfig = fs::path(*sshConfig);
  }
  collectOptions.sshOptions = sshOptions;
  collectOptions.sudo = sudo;
  collectOptions.jobs = jobs;

  boost::system::error_code ec;
  fs::create_directories(output, ec);
  if (ec || !fs::is_directory(output)) {
    err << "dornaset-cli collect: cannot make the output folder " << output << ": " << ec.message() << '\n';
    return kExitInputError;
  }

  const auto outcomes = collect::CollectOverSsh(hosts, output, collectOptions, [&](const collect::HostOutcome& o) {
    out << (o.ok ? "done   " : "failed ") << EscapeForSummary(o.host.given);
    if (!o.ok) out << ": " << Describe(o);
    out << '\n' << std::flush;
  });
  PrintSummary(outcomes, out);
  const bool allDone = std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.ok; });
  return allDone ? kExitOk : kExitFailed;
}

}  // namespace dornaset
