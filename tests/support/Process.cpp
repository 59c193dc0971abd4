/*
 * Runs a program as a forked child and gathers what it wrote: the child applies the env entries,
 * points stdin at /dev/null and stdout and stderr at two files in a temporary folder, then execs;
 * the parent waits for it and reads both files only after that, while the folder still exists.
 */
#include "support/Process.h"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace dornaset::test {

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  TempDir dir;
  const std::string outPath = (dir.path() / "out").string();
  const std::string errPath = (dir.path() / "err").string();
  ProcessResult result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& entry : env) {
      const auto eq = entry.find('=');
      const std::string name = entry.substr(0, eq);
      // An entry without "=" or with nothing after it unsets the name, so "TZ" and "TZ=" both
      // remove TZ.
      const std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  // exitCode stays -1 if fork or waitpid fails or the child ends by a signal.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  return result;
}

}  // namespace dornaset::test
