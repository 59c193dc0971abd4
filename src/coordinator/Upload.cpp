// The upload stage: the job's data files go to the server's spool, one PUT
// each, into a folder named after the current local hour.
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/LocalTime.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/Messages.h"
#include "webdav/CWebDavClient.h"

namespace dornaset {
namespace fs = boost::filesystem;
namespace {

constexpr std::string_view kSpoolRoot = "/SPOOL/";
constexpr char kDataFolder[] = "/agent/data/";
constexpr char kHourFormat[] = "%Y%m%d_%H";
constexpr char kDataFilePrefix[] = "KZ";

struct DataFile {
  std::string name;  // narrow file name, as it goes into the remote path
  fs::path path;
  std::uintmax_t size = 0;
};

std::string BaseUrl(bool useHttps, const std::string& host, const std::string& port) {
  std::string url = std::string(useHttps ? "https" : "http") + "://" + host;
  if (!port.empty()) {
    url += ":" + port;
  }
  return url;
}

// Config.ini is typed by hand, and the URL is made by pasting its host and
// port lines together. Only a host name (ASCII letters, digits, "-", "." and
// "_", or bytes of a non-ASCII name), an IPv4 address or a bracketed IPv6
// address, and a decimal port, may go into it: a scheme, a path, user info,
// spaces or control bytes would make libcurl reach (and send the password
// to) another host or port than the one written. "host:port" on the host
// line with an empty port line names one server as well. An empty host stays
// allowed; libcurl refuses it without a request.
bool IsServerAddress(std::string host, std::string port) {
  if (port.empty() && !host.empty() && host.back() != ']') {
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
      port = host.substr(colon + 1);
      host.resize(colon);
      if (port.empty()) {
        return false;
      }
    }
  }
  constexpr std::size_t kMaxHostLength = 253;
  if (host.size() > kMaxHostLength) {
    return false;
  }
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  const std::string_view name = bracketed ? std::string_view(host).substr(1, host.size() - 2) : host;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool ok = bracketed ? std::isxdigit(byte) || c == ':' || c == '.'
                              : std::isalnum(byte) || c == '-' || c == '.' || c == '_' || byte >= 0x80;
    if (!ok) {
      return false;
    }
  }
  if (port.empty()) {
    return true;
  }
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int number = std::stoi(port);
  return number >= 1 && number <= 65535;
}

// The base URL as the status line shows it: bytes that are not printable
// ASCII appear as \xNN, and an over-long text is cut, so a broken Config.ini
// still gives a readable one-line message.
std::string Printable(const std::string& text) {
  constexpr std::size_t kMaxShown = 256;
  std::string shown;
  for (const char c : text) {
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

// Every regular file whose name starts with "KZ" (case matters: operations.log
// and anything else stays home), in byte-wise name order so the server sees
// the same order on every machine.
std::vector<DataFile> ListDataFiles(const fs::path& folder) {
  std::vector<DataFile> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.compare(0, sizeof kDataFilePrefix - 1, kDataFilePrefix) != 0 || !fs::is_regular_file(entry.status())) {
      continue;
    }
    files.push_back({std::move(name), entry.path(), fs::file_size(entry.path())});
  }
  std::sort(files.begin(), files.end(), [](const DataFile& a, const DataFile& b) { return a.name < b.name; });
  return files;
}

// The progress bar counts in 32-bit ints; sizes beyond that are pinned to
// the largest count rather than wrapping into negative numbers.
int ProgressCount(std::uintmax_t bytes) { return static_cast<int>(std::min<std::uintmax_t>(bytes, INT_MAX)); }

}  // namespace

bool CTransferCoordinator::Upload() {
  deliveredTo_.clear();
  if (ConfigMissing()) {
    SendProgress(100, 100);
    return true;
  }

  const std::string baseUrl = BaseUrl(UseHttps(), ServerHost(), ServerPort());
  if (!IsServerAddress(ServerHost(), ServerPort())) {
    NotifyFailure(Printable(baseUrl) + messages::kConnectFailedSuffix);
    LogReason("Config.ini: the server is not a host name and a port number; no request was made");
    return false;
  }
  CWebDavClient client({
      {"webdav_hostname", baseUrl},
      {"webdav_username", UserName()},
      {"webdav_password", Password()},
      {"webdav_root", std::string(kSpoolRoot)},
  });

  // Every failure message is followed by one log-only record of the request
  // that failed, so the operator can tell a wrong password from a dead server.
  if (!client.Check("/")) {
    NotifyFailure(baseUrl + messages::kConnectFailedSuffix);
    LogReason(client.LastError());
    return false;
  }

  const std::vector<DataFile> files = ListDataFiles(OutputFolder());
  std::uintmax_t totalBytes = 0;
  for (const DataFile& file : files) {
    totalBytes += file.size;
  }
  const int total = ProgressCount(totalBytes);
  if (total == 0) {
    SendProgress(100, 100);
  }

  const std::string hour = FormatLocalTime(Now(), kHourFormat);
  const std::string folder = kDataFolder + hour;
  if (!client.IsDirectory(folder + "/") && !client.MakeDirectory(folder)) {
    NotifyFailure(messages::kMakeFolderPrefix + hour + messages::kMakeFolderSuffix);
    LogReason(client.LastError());
    return false;
  }

  bool allSent = true;
  std::uintmax_t uploadedBytes = 0;
  for (const DataFile& file : files) {
    fs::ifstream in(file.path, std::ios::binary);
    const bool sent = client.UploadFile(folder + "/" + file.name, in);
    if (sent) {
      boost::system::error_code error;
      const std::uintmax_t size = fs::file_size(file.path, error);
      uploadedBytes += error ? file.size : size;
    }
    SendProgress(ProgressCount(uploadedBytes), total);
    if (!sent) {
      allSent = false;
      NotifyFailure(file.name + messages::kUploadFailedSuffix);
      LogReason(client.LastError());
    }
  }
  if (allSent) deliveredTo_ = baseUrl + std::string(kSpoolRoot.substr(0, kSpoolRoot.size() - 1)) + folder + "/";
  return allSent;
}

}  // namespace dornaset
