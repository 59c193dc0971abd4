#include "robustness/JobRun.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "datafile/RecordText.h"
#include "support/TempDir.h"

namespace dornaset::test {
namespace fs = boost::filesystem;

ProcessResult RunCli(const std::vector<std::string>& args, const CliSetup& setup) {
  TempDir dir;
  const std::string outPath = (dir.path() / "out").string();
  const std::string errPath = (dir.path() / "err").string();
  std::vector<std::string> argv{std::string(DORNASET_BIN_DIR) + "/dornaset-cli"};
  argv.insert(argv.end(), args.begin(), args.end());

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
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }

  ProcessResult result;
  if (pid < 0) return result;
  const std::time_t deadline = std::time(nullptr) + setup.timeoutSeconds;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 || std::time(nullptr) > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    ::usleep(20 * 1000);
  }
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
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

unsigned Mode(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

}  // namespace dornaset::test
