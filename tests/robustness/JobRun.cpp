#include "robustness/JobRun.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "datafile/RecordText.h"
#include "support/TempDir.h"

namespace dornaset::test {
namespace fs = boost::filesystem;

ProcessResult RunCli(const std::vector<std::string>& args, const CliSetup& setup) {
  std::vector<std::string> argv{std::string(DORNASET_BIN_DIR) + "/dornaset-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult result;
  // Pipes, not files: a file-size limit on the job must not cut its output.
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& entry : setup.env) {
      const auto eq = entry.find('=');
      const std::string name = entry.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (setup.permissiveUmask) ::umask(0);
    if (setup.fileSizeLimit >= 0) {
      // Ignored signals stay ignored across exec: an oversized write then
      // fails with EFBIG instead of killing the job.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(127);
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }

  const std::time_t deadline = std::time(nullptr) + setup.timeoutSeconds;
  bool timedOut = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (std::time(nullptr) > deadline) {
      timedOut = true;
      break;
    }
    if (::poll(fds, 2, 200) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  if (!timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

std::vector<fs::path> DataFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("KZ", 0) == 0) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

DecodedDataFile DecodeFile(const fs::path& file) { return DecodeEncryptedDataFile(ReadFileBytes(file)); }

std::string Describe(const DecodedDataFile& file) {
  FileHeader header = file.header;
  header.collectStartTime = 0;
  header.collectEndTime = 0;
  return ToText(header) + "\n" + ToText(file.record) + ToText(file.software);
}

}  // namespace dornaset::test
