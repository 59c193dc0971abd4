// Config.ini and operations.log: the two files the coordinator keeps itself.
#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Clock.h"
#include "common/LocalTime.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/Messages.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"

namespace dornaset {
namespace fs = boost::filesystem;

fs::path CTransferCoordinator::ConfigPath() const {
  return configPath_.empty() ? executableFolder_ / "Config.ini" : configPath_;
}

bool CTransferCoordinator::ConfigMissing() const {
  // Any entry of that name counts, even a folder. status() throws for every
  // failure other than absence, which the caller must hear about.
  return !fs::exists(fs::status(ConfigPath()));
}

void CTransferCoordinator::LoadConfig() {
  if (ConfigMissing()) return;

  std::string lines[5];
  LineReader reader(ConfigPath());
  for (std::string& line : lines) {
    if (!reader.Next(line)) {
      line.clear();
      break;
    }
  }
  serverHost_ = Trim(lines[0]);
  serverPort_ = Trim(lines[1]);
  useHttps_ = Trim(lines[2]) == "1";
  userName_ = Trim(lines[3]);
  password_ = Trim(lines[4]);

  // A fresh folder per job; the data files and the job's log stay in it after
  // the upload. Owner-only from its first moment: made with the umask's mode
  // and narrowed afterwards, it would stand open in a shared temporary
  // directory for a while, and a file another user put in then (a "KZ…" file
  // to be uploaded as this machine's data) would stay in it.
  fs::path temporary;
  try {
    temporary = fs::temp_directory_path();
  } catch (const fs::filesystem_error& error) {
    const char* named = std::getenv("TMPDIR");
    throw JobError(messages::kTemporaryFolderPrefix + std::string(named != nullptr ? named : "/tmp") +
                       messages::kTemporaryFolderSuffix,
                   error.what());
  }
  const fs::path folder = temporary / ("kz-transer" + fs::unique_path("%%%%-%%%%-%%%%-%%%%").string());
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int cause = errno;
    throw JobError(messages::kTemporaryFolderPrefix + folder.string() + messages::kTemporaryFolderSuffix,
                   "mkdir(" + folder.string() + "): " + std::strerror(cause));
  }
  // A umask can only have taken bits away; the owner needs all three.
  fs::permissions(folder, fs::owner_all);
  outputFolder_ = folder;
}

void CTransferCoordinator::LogReason(const std::string& reason) {
  WriteLog(reason);
  if (reasonHandler_) reasonHandler_(reason);
}

void CTransferCoordinator::WriteLog(const std::string& message) {
  // Without an output folder the record would land in whatever the current
  // directory is; it is dropped like any record whose log cannot be opened.
  if (outputFolder_.empty()) return;

  const std::string time = FormatLocalTime(Now(), "%d-%m-%Y %I:%M:%S", 80);
  std::string record;
  record.reserve(time.size() + message.size() + 8);
  record += '[';
  record += time;
  record += ']';
  // The log is a text-mode file on the operators' platform: line feeds are stored as CR LF.
  for (const char c : message) {
    if (c == '\n') record += '\r';
    record += c;
  }

  const fs::path path = outputFolder_ / "operations.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return;
  const char* data = record.data();
  std::size_t left = record.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace dornaset
