/*
 * Keeps the per-server keys in a plain text file under the user's configuration folder.
 * DefaultPath works out where that file lives from XDG_CONFIG_HOME, HOME or the password database.
 * Find reads the file anew on each call, and Record appends one line to it. The two share only the
 * path held by the object.
 */
#include "coordinator/KnownServers.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/Os.h"

namespace dornaset {
namespace fs = boost::filesystem;
namespace {

fs::path AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // An unset or relative value gives an empty path, so the caller falls back to the next source.
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

fs::path HomeFolder() {
  fs::path home = AbsoluteFromEnvironment("HOME");
  if (!home.empty()) return home;
  // If the account's entry does not fit in this buffer, getpwuid_r fails, and the result is empty
  // as if there were no entry.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

fs::path KnownServers::DefaultPath() {
  fs::path config = AbsoluteFromEnvironment("XDG_CONFIG_HOME");
  if (config.empty()) {
    const fs::path home = HomeFolder();
    if (home.empty()) return {};
    config = home / ".config";
  }
  return config / "dornaset" / "known_servers";
}

std::string KnownServers::Find(const std::string& server) const {
  fs::ifstream in(path_);
  for (std::string line; std::getline(in, line);) {
    // A trailing CR is dropped so that a file saved with CR LF line ends still matches.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find_first_of(" \t");
    // Only a line whose first field is exactly `server` counts. For example, "a:4430" does not
    // match a search for "a:443".
    if (space == std::string::npos || line.compare(0, space, server) != 0 || space != server.size()) continue;
    const std::size_t key = line.find_first_not_of(" \t", space);
    if (key == std::string::npos) continue;
    const std::size_t end = line.find_first_of(" \t", key);
    // The key is the second field; anything after it on the line is ignored.
    return line.substr(key, end == std::string::npos ? std::string::npos : end - key);
  }
  return {};
}

bool KnownServers::Record(const std::string& server, const std::string& pin, std::string& why) const {
  const fs::path folder = path_.parent_path();
  boost::system::error_code error;
  if (!fs::is_directory(folder, error)) {
    // The parents are made with the usual mode, and only the last folder is made 0700. EEXIST is
    // accepted in case the folder appeared in the meantime.
    fs::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      why = os::Error{"mkdir", folder.string(), errno}.Text();
      return false;
    }
  }
  // O_NOFOLLOW refuses a link in place of the file. The 0600 mode applies only when the file is
  // created here.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    why = os::Error{"open", path_.string(), errno}.Text();
    return false;
  }
  os::Fd file(fd);
  // A file made by hand with a wider mode is narrowed: it says whom to trust.
  if (::fchmod(file.Get(), 0600) != 0) {
    why = os::Error{"fchmod", path_.string(), errno}.Text();
    return false;
  }
  const std::string line = server + " " + pin + "\n";
  os::Error writeError;
  // A failed write and a failed close both leave their text in writeError.
  if (!os::WriteAll(file.Get(), line.data(), line.size(), &writeError, path_.string()) || !file.Close(&writeError)) {
    why = writeError.Text();
    return false;
  }
  return true;
}

}  // namespace dornaset
