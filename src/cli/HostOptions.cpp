/*
 * Turns the host options of a parsed command line into a HostSettings, printing a usage or input
 * error and returning an exit status at the first bad value. ReadHostSettings works in a fixed
 * order: it notes whether any host option was given, rejects empty values, parses each --host,
 * --jobs and --ssh-option, reads --sudo, then appends the hosts of the --hosts file after the
 * --host ones, and last checks the ssh configuration file. On failure `settings` may already be
 * partly filled. HostFailureReason turns a collection outcome into one line.
 */
#include "cli/HostOptions.h"

#include <boost/filesystem/operations.hpp>

#include <ostream>

#include "cli/Cli.h"
#include "cli/Options.h"
#include "cli/TextEscape.h"

namespace dornaset {
namespace fs = boost::filesystem;
namespace po = boost::program_options;

namespace {

// More ssh processes at once than this only queue up at the hosts' sshd
// (MaxStartups) and at our own file descriptors.
constexpr unsigned kMostJobs = 256;

std::optional<unsigned> ParseJobs(const std::string& text) {
  // The three-digit limit keeps std::stoul from overflowing, and digits only rejects "+5", " 5"
  // and "-1"; "007" gives 7, while "300" passes here and fails at the range check below.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const unsigned jobs = static_cast<unsigned>(std::stoul(text));
  if (jobs < 1 || jobs > kMostJobs) return {};
  return jobs;
}

void InputError(const std::string& reason, std::ostream& err) { err << "dornaset-cli: " << ShownText(reason) << '\n'; }

}  // namespace

std::optional<int> ReadHostSettings(std::string_view command, const po::variables_map& values, HostSettings& settings,
                                    std::ostream& err) {
  // A value filled in from a declared default does not count as given, so anyOption is true only
  // for an option that was actually typed.
  for (const char* name : {"host", "hosts", "jobs", "sudo", "ssh-config", "ssh-option"}) {
    if (values.count(name) != 0 && !values[name].defaulted()) settings.anyOption = true;
  }
  for (const char* name : {"hosts", "ssh-config", "jobs"}) {
    if (values.count(name) != 0 && values[name].as<std::string>().empty()) {
      UsageError(command, std::string("--") + name + " needs a value that is not empty", err);
      return kExitInputError;
    }
  }
  // These hosts come first in settings.hosts; hosts from the --hosts file are added after them
  // below.
  if (values.count("host") != 0) {
    for (const std::string& given : values["host"].as<std::vector<std::string>>()) {
      collect::SshHost host;
      std::string error;
      if (!collect::ParseHost(given, host, error)) {
        UsageError(command, "--host: " + ShownText(error), err);
        return kExitInputError;
      }
      settings.hosts.push_back(std::move(host));
    }
  }
  if (values.count("jobs") != 0) {
    const std::string& text = values["jobs"].as<std::string>();
    const std::optional<unsigned> jobs = ParseJobs(text);
    if (!jobs) {
      UsageError(command,
                 "--jobs needs a whole number of hosts from 1 to " + std::to_string(kMostJobs) + ", not \"" +
                     ShownText(text) + "\"",
                 err);
      return kExitInputError;
    }
    settings.options.jobs = *jobs;
  }
  if (values.count("ssh-option") != 0) {
    for (const std::string& option : values["ssh-option"].as<std::vector<std::string>>()) {
      if (option.empty()) {
        UsageError(command, "--ssh-option needs a value that is not empty", err);
        return kExitInputError;
      }
      settings.options.sshOptions.push_back(option);
    }
  }
  // Unlike the other options, this is read without a count check, so it relies on the map always
  // holding a value for "sudo".
  settings.options.sudo = values["sudo"].as<bool>();
  if (values.count("hosts") != 0) {
    const fs::path file = values["hosts"].as<std::string>();
    const std::size_t before = settings.hosts.size();
    std::string error;
    if (!collect::ReadHostsFile(file, settings.hosts, error)) {
      InputError(error + " (--hosts)", err);
      return kExitInputError;
    }
    // The count before reading catches a file that adds no host, even when --host already gave
    // some.
    if (settings.hosts.size() == before) {
      InputError(file.string() + ": no host in it (--hosts)", err);
      return kExitInputError;
    }
  }
  if (values.count("ssh-config") != 0) {
    const fs::path file = values["ssh-config"].as<std::string>();
    boost::system::error_code ec;
    // The error_code overload keeps a failing lookup from throwing; exists() then picks the
    // message, so a directory reads "not a file".
    if (!fs::is_regular_file(file, ec)) {
      InputError(file.string() + (fs::exists(file, ec) ? ": not a file" : ": no such ssh configuration file") +
                     " (--ssh-config)",
                 err);
      return kExitInputError;
    }
    settings.options.sshConfig = file;
  }
  return {};
}

// An empty reason becomes "not collected"; reason "unreachable" with detail "ssh: connect to host
// x" gives "unreachable: ssh: connect to host x".
std::string HostFailureReason(const collect::HostOutcome& outcome) {
  std::string text = outcome.reason.empty() ? "not collected" : outcome.reason;
  if (!outcome.detail.empty()) text += ": " + outcome.detail;
  return text;
}

}  // namespace dornaset
