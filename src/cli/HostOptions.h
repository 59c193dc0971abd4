#pragma once

#include <boost/program_options/variables_map.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/SshCollector.h"

namespace dornaset {

/// The hosts of a command line and how to reach them (--host, --hosts,
/// --jobs, --sudo, --ssh-config, --ssh-option).
struct HostSettings {
  std::vector<collect::SshHost> hosts;
  collect::SshCollectOptions options;
  bool anyOption = false;  // some host option was given, hosts or not
};

/// Reads the host options of `command` from `values`. Empty when they are
/// sound; else the exit status, after a usage error (a bad --host or --jobs)
/// or an input error (a hosts file that cannot be read or holds a bad line,
/// no such ssh configuration file) was printed on `err`.
std::optional<int> ReadHostSettings(std::string_view command, const boost::program_options::variables_map& values,
                                    HostSettings& settings, std::ostream& err);

/// Why a host was not collected, as one line: "unreachable: ssh: connect to
/// host ...". Not escaped.
std::string HostFailureReason(const collect::HostOutcome& outcome);

}  // namespace dornaset
