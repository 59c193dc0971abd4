// The upload stage: the job's data files go to the server's spool, one PUT
// each, into a folder named after the current local hour.
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/JobContext.h"
#include "common/LocalTime.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/KnownServers.h"
#include "coordinator/Messages.h"
#include "datafile/DataFileName.h"
#include "os/Os.h"
#include "webdav/CWebDavClient.h"

namespace dornaset {
namespace fs = boost::filesystem;
namespace {

constexpr std::string_view kSpoolRoot = "/SPOOL/";
constexpr char kDataFolder[] = "/agent/data/";
constexpr char kHourFormat[] = "%Y%m%d_%H";
constexpr char kServerCaFile[] = "server-ca.pem";
// Names tried for one file on the server: its own, then the next free seconds.
constexpr int kNamesPerFile = 5;
// Local names skipped over while looking for the next free second.
constexpr int kLocalNamesPerStep = 60;

std::string BaseUrl(bool useHttps, const std::string& host, const std::string& port) {
  std::string url = std::string(useHttps ? "https" : "http") + "://" + host;
  if (!port.empty()) {
    url += ":" + port;
  }
  return url;
}

// The server as Config.ini names it, split into host and port.
struct ServerAddress {
  std::string host;  // a host name, an IPv4 address or a bracketed IPv6 address
  std::string port;  // decimal, or empty for the scheme's default
};

// Config.ini is typed by hand, and the URL is made by pasting its host and
// port lines together. Only a host name (ASCII letters, digits, "-", "." and
// "_", or bytes of a non-ASCII name), an IPv4 address or a bracketed IPv6
// address, and a decimal port, may go into it: an empty host, a scheme, a
// path, user info, spaces or control bytes would make libcurl reach (and
// send the password to) another host or port than the one written, or to
// whatever a bare word resolves to. "host:port" on the host line with an
// empty port line names one server as well. False with `why` (which never
// repeats the line: it may hold a password) for anything else.
bool ParseServerAddress(std::string host, std::string port, ServerAddress& address, std::string& why) {
  if (host.empty()) {
    why = "the host line is empty";
    return false;
  }
  if (host.find('@') != std::string::npos) {
    why = "the host line holds user information (\"@\"); the user and password belong on lines 4 and 5";
    return false;
  }
  if (host.find("://") != std::string::npos) {
    why = "the host line holds a scheme; line 3 chooses HTTPS";
    return false;
  }
  if (host.find('/') != std::string::npos) {
    why = "the host line holds a path; the spool's place on the server is fixed";
    return false;
  }
  if (!port.empty() && host.back() != ']' && host.find(':') != std::string::npos && host.front() != '[') {
    why = "a port is given on the host line and on the port line";
    return false;
  }
  if (port.empty() && host.back() != ']') {
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
      port = host.substr(colon + 1);
      host.resize(colon);
      if (port.empty()) {
        why = "the host line ends in \":\" without a port";
        return false;
      }
    }
  }
  constexpr std::size_t kMaxHostLength = 253;
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  const std::string_view name = bracketed ? std::string_view(host).substr(1, host.size() - 2) : host;
  bool ok = !name.empty() && host.size() <= kMaxHostLength;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    ok = ok && (bracketed ? std::isxdigit(byte) || c == ':' || c == '.'
                          : std::isalnum(byte) || c == '-' || c == '.' || c == '_' || byte >= 0x80);
  }
  if (!ok) {
    why = "the host is not a host name, an IPv4 address or a bracketed IPv6 address";
    return false;
  }
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535) {
      why = "the port is not a number from 1 to 65535";
      return false;
    }
  }
  address.host = host;
  address.port = port;
  return true;
}

// The base URL as the status line shows it: user information is hidden (it
// may hold a password), bytes that are not printable ASCII appear as \xNN,
// and an over-long text is cut, so a broken Config.ini still gives a
// readable one-line message that gives nothing away.
std::string Shown(std::string url) {
  const std::size_t scheme = url.find("://");
  const std::size_t at = url.rfind('@');
  if (at != std::string::npos) {
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    url.replace(start, at > start ? at - start : 0, "***");
  }
  constexpr std::size_t kMaxShown = 256;
  std::string shown;
  for (const char c : url) {
    if (shown.size() >= kMaxShown) {
      shown += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

// "host:port" as known_servers names a server: the host in lower case, the
// port always written out.
std::string ServerKey(const ServerAddress& address) {
  std::string host = address.host;
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  return host + ":" + (address.port.empty() ? "443" : address.port);
}

// The progress bar counts in 32-bit ints; sizes beyond that are pinned to
// the largest count rather than wrapping into negative numbers.
int ProgressCount(std::uintmax_t bytes) { return static_cast<int>(std::min<std::uintmax_t>(bytes, INT_MAX)); }

// Gives the local file `name` in `folder` the next second's name that is
// free there, never replacing a file. False with `why` when there is none.
bool RenameToNextFreeName(const fs::path& folder, const std::string& name, std::string& renamed, std::string& why) {
  os::Error error;
  const os::Fd dir = os::OpenFolder(folder, &error);
  if (!dir.IsOpen()) {
    why = error.Text();
    return false;
  }
  std::string candidate = NextDataFileName(name);
  if (candidate.empty()) {
    why = name + " does not carry a time to move to the next second";
    return false;
  }
  if (!RenameToFreeDataFileName(dir.Get(), name, candidate, kLocalNamesPerStep - 1, &error)) {
    why = error.code == EEXIST
              ? "no free local name within " + std::to_string(kLocalNamesPerStep) + " seconds after " + name
              : error.Text();
    return false;
  }
  renamed = candidate;
  return true;
}

}  // namespace

bool CTransferCoordinator::Upload() {
  deliveredTo_.clear();
  if (ConfigMissing()) {
    SendProgress(100, 100);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + networkTimeout_;
  const std::string baseUrl = BaseUrl(UseHttps(), ServerHost(), ServerPort());
  const auto connectFailed = [&](const std::string& reason) {
    NotifyFailure(Shown(baseUrl) + messages::kConnectFailedSuffix);
    LogReason(reason);
    return false;
  };
  // Names the limit when a request failed for want of time.
  const auto why = [&](const CWebDavClient& client) {
    std::string text = client.LastError();
    if (client.PastDeadline()) text += " (limit: " + std::to_string(networkTimeout_.count()) + " s)";
    return text;
  };
  // After the operator's stop nothing more is sent; the job ends here.
  const auto stopIfAsked = [&](const CWebDavClient& client) {
    if (client.Stopped() || StopRequested()) {
      WriteLog("the operator stopped the job during the upload; no further request was sent");
      throw JobStopped();
    }
  };
  bool proxyLogged = false;
  const auto logProxy = [&](const CWebDavClient& client) {
    if (proxyLogged || client.ProxyUsed().empty()) return;
    proxyLogged = true;
    WriteLog("proxy: " + client.ProxyUsed());
  };

  ServerAddress address;
  std::string invalid;
  if (!ParseServerAddress(ServerHost(), ServerPort(), address, invalid)) {
    return connectFailed("Config.ini: " + invalid + "; no connection was made");
  }
  KeyValueMap options{
      {"webdav_hostname", baseUrl},
      {"webdav_username", UserName()},
      {"webdav_password", Password()},
      {"webdav_root", std::string(kSpoolRoot)},
  };

  // Who the HTTPS server must prove to be, settled before any request
  // carries the password: the connections made for it send nothing.
  std::string keyToRecord;
  const KnownServers known(KnownServers::DefaultPath());
  const std::string serverKey = ServerKey(address);
  if (UseHttps()) {
    const fs::path caFile = ConfigPath().parent_path() / kServerCaFile;
    boost::system::error_code error;
    if (fs::exists(fs::symlink_status(caFile, error))) {
      options["tls_ca_file"] = caFile.string();
    } else {
      CWebDavClient probe(options);
      probe.SetDeadline(deadline);
      std::string offered;
      const bool reached = probe.FetchServerKey(offered);
      logProxy(probe);
      stopIfAsked(probe);
      if (!reached) return connectFailed(why(probe));
      const std::string recorded = known.Path().empty() ? std::string() : known.Find(serverKey);
      if (!recorded.empty() && recorded == offered) {
        options["tls_pinned_key"] = offered;
      } else {
        // A key not (or not so) on record: the system's CA store may vouch
        // for the server; then its key is recorded as a fallback, so a later
        // certificate that no CA vouches for cannot pass as a first use.
        CWebDavClient verifier(options);
        verifier.SetDeadline(deadline);
        const bool verified = verifier.VerifyServer();
        stopIfAsked(verifier);
        if (verified) {
          if (recorded.empty()) keyToRecord = offered;
        } else if (!recorded.empty()) {
          return connectFailed("the server " + serverKey + " shows another key than the one recorded for it in " +
                               known.Path().string() + ": recorded " + recorded + ", shown now " + offered +
                               "; its certificate is not vouched for by the system's CA store (" +
                               verifier.LastError() +
                               "). Nothing was sent to it. If the server's certificate was replaced on purpose, "
                               "delete the line \"" +
                               serverKey + " " + recorded + "\" from " + known.Path().string() +
                               ": the next job then records the new key");
        } else if (known.Path().empty()) {
          return connectFailed("the certificate of " + serverKey + " is not vouched for by the system's CA store (" +
                               verifier.LastError() +
                               "), and without a home folder its key cannot be recorded for trust on first use");
        } else if (verifier.PastDeadline()) {
          return connectFailed(why(verifier));
        } else {
          options["tls_pinned_key"] = offered;
          keyToRecord = offered;
        }
      }
    }
  }

  CWebDavClient client(options);
  client.SetDeadline(deadline);

  // Every failure message is followed by one log-only record of the request
  // that failed, so the operator can tell a wrong password from a dead server.
  const bool reached = client.Check("/");
  logProxy(client);
  stopIfAsked(client);
  if (!reached) return connectFailed(why(client));
  if (!keyToRecord.empty()) {
    std::string failure;
    if (known.Record(serverKey, keyToRecord, failure)) {
      WriteLog("known_servers: " + serverKey + " " + keyToRecord + " recorded in " + known.Path().string() +
               (options.count("tls_pinned_key") != 0 ? " (trusted on first use)" : " (vouched for by a CA)"));
    } else {
      WriteLog("known_servers: the key of " + serverKey + " cannot be recorded: " + failure);
    }
  }

  struct Local {
    fs::path path;
    std::uintmax_t size = 0;
    bool readable = false;
  };
  std::vector<Local> files;
  std::uintmax_t totalBytes = 0;
  for (const fs::path& path : dataFiles_) {
    boost::system::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    files.push_back({path, error ? 0 : size, !error});
    totalBytes += error ? 0 : size;
  }
  // A data file this job could not make keeps its share of the bar empty
  // (each missing file counts as much as the made ones on average), so a job
  // that delivers one of its two files never ends on a full bar.
  const std::size_t missing = dataFilesMeant_ > files.size() ? dataFilesMeant_ - files.size() : 0;
  if (missing > 0 && !files.empty()) totalBytes += totalBytes / files.size() * missing;
  const int total = ProgressCount(totalBytes);
  if (total == 0) {
    SendProgress(100, 100);
  }

  const std::string hour = FormatLocalTime(Now(), kHourFormat);
  const std::string folder = kDataFolder + hour;
  const bool folderThere = client.IsDirectory(folder + "/");
  stopIfAsked(client);
  if (!folderThere) {
    const bool made = client.MakeDirectory(folder);
    stopIfAsked(client);
    if (!made) {
      NotifyFailure(messages::kMakeFolderPrefix + hour + messages::kMakeFolderSuffix);
      LogReason(why(client));
      return false;
    }
  }

  bool allSent = true;
  std::uintmax_t uploadedBytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Local& file = files[i];
    std::string name = file.path.filename().string();
    std::string failure;
    bool confirmed = false;
    for (int attempt = 0; attempt < kNamesPerFile && failure.empty() && !confirmed; ++attempt) {
      if (!file.readable) {
        failure = name + ": the local file cannot be read";
        break;
      }
      const std::string remote = folder + "/" + name;
      // Look first: some servers replace a file despite If-None-Match.
      const CWebDavClient::RemoteEntry before = client.Stat(remote);
      stopIfAsked(client);
      if (before.state == CWebDavClient::RemoteEntry::State::kUnknown) {
        failure = why(client);
        break;
      }
      if (before.state == CWebDavClient::RemoteEntry::State::kAbsent) {
        fs::ifstream in(file.path, std::ios::binary);
        const CWebDavClient::PutOutcome put = client.UploadNewFile(remote, in);
        stopIfAsked(client);
        if (put == CWebDavClient::PutOutcome::kFailed) {
          failure = why(client);
          break;
        }
        if (put == CWebDavClient::PutOutcome::kStored) {
          // A success status alone proves nothing: the file must be there, whole.
          const CWebDavClient::RemoteEntry after = client.Stat(remote);
          stopIfAsked(client);
          if (after.state == CWebDavClient::RemoteEntry::State::kUnknown) {
            failure = "the PUT of " + name + " was answered with success, but it cannot be looked up: " + why(client);
          } else if (after.state == CWebDavClient::RemoteEntry::State::kAbsent) {
            failure = "the PUT of " + name + " was answered with success, but the server does not have the file";
          } else if (after.size < 0) {
            failure = "the PUT of " + name + " was answered with success, but the server tells no size for it";
          } else if (static_cast<std::uintmax_t>(after.size) != file.size) {
            failure = "the PUT of " + name + " was answered with success, but the server holds " +
                      std::to_string(after.size) + " bytes of its " + std::to_string(file.size);
          } else {
            confirmed = true;
          }
          break;
        }
      }
      // The name is taken on the server: the file moves on to the next free second.
      if (attempt + 1 == kNamesPerFile) {
        failure = "no free name on the server for " + file.path.filename().string() + " after " +
                  std::to_string(kNamesPerFile) + " tries (the last was " + name + ")";
        break;
      }
      std::string renamed;
      if (!RenameToNextFreeName(file.path.parent_path(), name, renamed, failure)) {
        failure = name + " is taken on the server and cannot be renamed: " + failure;
        break;
      }
      WriteLog(name + " is taken on the server; the local file is now " + renamed + " and is sent under that name");
      file.path = file.path.parent_path() / renamed;
      dataFiles_[i] = file.path;
      name = renamed;
    }
    if (confirmed) uploadedBytes += file.size;
    SendProgress(ProgressCount(uploadedBytes), total);
    if (!confirmed) {
      allSent = false;
      NotifyFailure(name + messages::kUploadFailedSuffix);
      LogReason(failure);
    }
  }
  if (allSent) deliveredTo_ = baseUrl + std::string(kSpoolRoot.substr(0, kSpoolRoot.size() - 1)) + folder + "/";
  return allSent;
}

}  // namespace dornaset
