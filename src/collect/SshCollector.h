#pragma once

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/TarReader.h"

namespace dornaset::collect {

/// A machine to collect from, as the operator named it.
struct SshHost {
  std::string given;  // as written: [USER@]HOST[:PORT]
  std::string user;   // empty: whatever ssh and its configuration choose
  std::string host;   // a name, an ssh_config alias or an address
  std::optional<unsigned> port;
};

/// Parses `[USER@]HOST[:PORT]`. An IPv6 address with a port takes brackets
/// (`[::1]:2222`); one without may be written bare. False with `error` set
/// for an empty host, a bad port, or a name ssh would take for an option.
[[nodiscard]] bool ParseHost(std::string_view given, SshHost& host, std::string& error);

/// Appends the hosts of a hosts file: one per line, `#` starts a comment,
/// blank lines are skipped. False with `error` (naming the line) otherwise.
[[nodiscard]] bool ReadHostsFile(const boost::filesystem::path& file, std::vector<SshHost>& hosts, std::string& error);

/// `given` made safe as a file name: letters, digits and `._@+-` are kept,
/// anything else becomes `_`; a leading dot gets a `_` in front.
std::string SafeFileName(std::string_view given);

struct SshCollectOptions {
  std::optional<boost::filesystem::path> sshConfig;  // ssh -F
  std::vector<std::string> sshOptions;               // ssh -o, each
  bool sudo = false;                                 // the collector runs through `sudo -n`
  unsigned jobs = 8;                                 // hosts collected at once
  std::string sshProgram = "ssh";                    // looked up on PATH
  std::optional<std::string> script;                 // instead of the built-in collector
  ExtractLimits limits;
  // The longest one host may take, connection and stream together: a host
  // that hangs after connecting must not hold its worker for ever.
  std::chrono::seconds hostTimeout{600};
};

enum class HostFailure {
  kNone,
  kUnreachable,      // no connection (refused, timed out, unknown name, closed early)
  kAuthentication,   // the host refused every key
  kHostKeyChanged,   // known_hosts holds another key for the host
  kHostKeyUnknown,   // known_hosts holds no key for the host; never accepted blindly
  kCollectorFailed,  // the collector (or sh, or sudo) exited with an error
  kNoTar,            // the host has no tar to send the folder with
  kCutOff,           // the stream ended before its end, or the connection broke
  kUnsafeStream,     // the stream held a link, device, escaping path, or too much
  kLocal,            // the folder could not be written here
  kSsh,              // ssh failed for a reason it did not name
  kTimedOut,         // the host took longer than SshCollectOptions::hostTimeout
};

/// The short words for a failure that a summary shows ("unreachable", ...).
std::string_view FailureText(HostFailure failure);

struct HostOutcome {
  SshHost host;
  std::size_t index = 0;           // the host's place in the list given to CollectOverSsh
  std::string name;                // SafeFileName of the host, made unique within the run
  boost::filesystem::path folder;  // OUTPUT/<name>: present, and complete, only when ok
  boost::filesystem::path log;     // OUTPUT/<name>.log: what ssh and the collector said
  bool ok = false;
  HostFailure failure = HostFailure::kNone;
  std::string reason;  // FailureText(failure), empty when ok
  std::string detail;  // the line of ssh, the collector or the reader that says why
};

/// Called once per host as soon as it is finished, from a collecting
/// thread, never two at a time; the other hosts go on collecting meanwhile.
using HostFinished = std::function<void(const HostOutcome&)>;

/// The ssh command line for one host, without any shell in between:
/// `ssh -o BatchMode=yes -T [-F CFG] [-o OPT]... [-p PORT] [-l USER] -- HOST
/// sh -s -- --stdout` (`sudo -n sh -s ...` with sudo). The host key checking
/// of the operator's ssh configuration applies; it is never turned off.
std::vector<std::string> SshCommandLine(const SshHost& host, const SshCollectOptions& options);

/// What one ssh run ended with, for classifying it.
struct SshRun {
  int exitStatus = -1;    // -1 when ssh did not exit normally
  int signal = 0;         // the signal that ended ssh, if one did
  std::string errorText;  // ssh's standard error (the collector's included)
  bool sawData = false;   // any byte arrived on standard output
  bool timedOut = false;  // ended by the host's time limit
  ExtractResult extract;
};

/// Sorts a failed run into a HostFailure with its detail line.
HostFailure ClassifyRun(const SshRun& run, std::string& detail);

/// Collects every host into OUTPUT/<name>/ (OUTPUT must exist), `jobs` at a
/// time, each through its own ssh process fed the collector on standard input.
/// One host's failure never stops the others. Returns the outcomes in the
/// order of `hosts`.
std::vector<HostOutcome> CollectOverSsh(const std::vector<SshHost>& hosts, const boost::filesystem::path& output,
                                        const SshCollectOptions& options, const HostFinished& onFinished = {});

}  // namespace dornaset::collect
