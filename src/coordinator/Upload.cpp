// The upload stage: the job's data files go to the server's spool, one PUT
// each, into a folder named after the current local hour.
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/LocalTime.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/Messages.h"
#include "webdav/CWebDavClient.h"

namespace dornaset {
namespace fs = boost::filesystem;
namespace {

constexpr char kSpoolRoot[] = "/SPOOL/";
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
  if (ConfigMissing()) {
    SendProgress(100, 100);
    return true;
  }

  const std::string baseUrl = BaseUrl(UseHttps(), ServerHost(), ServerPort());
  CWebDavClient client({
      {"webdav_hostname", baseUrl},
      {"webdav_username", UserName()},
      {"webdav_password", Password()},
      {"webdav_root", kSpoolRoot},
  });

  // Every failure message is followed by one log-only record of the request
  // that failed, so the operator can tell a wrong password from a dead server.
  if (!client.Check("/")) {
    Notify(baseUrl + messages::kConnectFailedSuffix, EmptyMap());
    WriteLog(client.LastError());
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
    Notify(messages::kMakeFolderPrefix + hour + messages::kMakeFolderSuffix, EmptyMap());
    WriteLog(client.LastError());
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
      Notify(file.name + messages::kUploadFailedSuffix, EmptyMap());
      WriteLog(client.LastError());
    }
  }
  return allSent;
}

}  // namespace dornaset
