// Config.ini and operations.log: the two files the coordinator keeps itself.
#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Clock.h"
#include "common/LocalTime.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/Messages.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"
#include "os/Os.h"

namespace dornaset {
namespace fs = boost::filesystem;

namespace {

// The operator's own configuration folder: $XDG_CONFIG_HOME, else ~/.config.
// A relative value is ignored, as the base-directory convention asks: it would
// depend on wherever the program happens to be started. Empty when neither
// variable names an absolute folder.
fs::path UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".config";
  return {};
}

}  // namespace

fs::path CTransferCoordinator::ConfigPath() const {
  if (!configPath_.empty()) return configPath_;
  // Beside the program first, as on the operators' platform; an installed
  // program's folder is not writable for them, so then their own folder.
  // Without either file the path beside the program stands for "absent".
  // Any entry counts, a broken link too: ConfigMissing and LoadConfig then
  // say what is wrong with it, and naming the path never fails.
  boost::system::error_code ec;
  const fs::path beside = executableFolder_ / "Config.ini";
  if (fs::exists(fs::symlink_status(beside, ec))) return beside;
  const fs::path user = UserConfigFolder();
  if (!user.empty()) {
    fs::path own = user / "dornaset" / "Config.ini";
    if (fs::exists(fs::symlink_status(own, ec))) return own;
  }
  return beside;
}

bool CTransferCoordinator::ConfigMissing() const {
  if (localOnly_) return true;
  // Any entry of that name counts, even a folder. status() throws for every
  // failure other than absence, which the caller must hear about.
  return !fs::exists(fs::status(ConfigPath()));
}

void CTransferCoordinator::LoadConfig() {
  if (ConfigMissing()) return;

  std::string lines[5];
  // Config.ini lies beside the program, not in the Linux information folder,
  // and may well be a link (to a shared copy): it is opened as it is.
  LineReader reader(os::OpenRegular(ConfigPath()));
  for (std::string& line : lines) {
    if (!reader.Next(line)) {
      line.clear();
      break;
    }
  }
  // Notepad starts a UTF-8 file with a byte order mark; it is no part of the host.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (std::string_view(lines[0]).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    lines[0].erase(0, kByteOrderMark.size());
  }
  serverHost_ = Trim(lines[0]);
  serverPort_ = Trim(lines[1]);
  useHttps_ = Trim(lines[2]) == "1";
  userName_ = Trim(lines[3]);
  password_ = Trim(lines[4]);
  if (keepOutputFolder_ && !outputFolder_.empty()) return;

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
  // A record that cannot be written whole is dropped like one whose log
  // cannot be opened.
  (void)os::WriteAll(fd, record.data(), record.size());
  ::close(fd);
}

}  // namespace dornaset
