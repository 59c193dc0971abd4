/*
 * Collects a folder from many hosts at once over ssh: each ssh process is fed the collector script
 * on standard input, and its standard output carries a tar stream that TarExtraction unpacks into
 * the host's folder. CollectOverSsh gives every host a unique safe name, folder and log, then
 * worker threads take host indices from a shared atomic counter and run CollectOne. SshProcess
 * owns the child's three non-blocking ends and multiplexes them with poll: while the reader pulls
 * standard output, the script is fed in and standard error is kept for classifying and copied to
 * the host's log. When the stream ends, ClassifyRun turns the exit status, error text and
 * extraction result into a HostFailure with a detail line.
 */
#include "collect/SshCollector.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "collect/CollectorScript.h"
#include "os/Os.h"

// Passed to posix_spawnp so ssh runs with this process's environment.
extern char** environ;

namespace dornaset::collect {

namespace fs = boost::filesystem;

namespace {

// What of ssh's standard error is kept in memory for classifying; the log
// file takes up to kLogLimit.
constexpr std::size_t kErrorTextLimit = 256 * 1024;
// Both limits only cap what is kept; DrainErr keeps reading beyond them.
constexpr std::size_t kLogLimit = 16 * 1024 * 1024;
// Bytes after the end of the tar stream (its padding) that are read and dropped.
constexpr std::size_t kTrailingLimit = 1024 * 1024;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The first line of `text` that holds `part`, or empty.
std::string LineWith(std::string_view text, std::string_view part) {
  // Example: text "a\nxyz\r\nb" with part "yz" finds at 3, starts after the newline at 1, ends at
  // the newline at 5, and yields "xyz" once the '\r' is dropped; the std::min turns a missing
  // newline (npos) into the end of the text.
  const std::size_t at = text.find(part);
  if (at == std::string_view::npos) return {};
  const std::size_t begin = text.rfind('\n', at);
  const std::size_t start = begin == std::string_view::npos ? 0 : begin + 1;
  const std::size_t end = std::min(text.find('\n', at), text.size());
  std::string line(text.substr(start, end - start));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Trailing newlines go first, so "x\nlast\n" gives "last"; text of only newlines gives "".
std::string LastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::size_t begin = text.rfind('\n');
  return std::string(begin == std::string_view::npos ? text : text.substr(begin + 1));
}

bool ParsePort(std::string_view text, unsigned& port) {
  if (text.empty()) return false;
  // from_chars must consume the whole text and rejects a sign, so "22x", "+22", "0" and "70000"
  // all fail; an overflowing number fails with result_out_of_range.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535;
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Setting -1 makes a second call harmless and tells Poll and the read loops that the stream is
// closed.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// One ssh process and the three ends of its standard streams.
class SshProcess {
 public:
  SshProcess(std::string_view script, int logFd, std::chrono::steady_clock::time_point deadline)
      : script_(script), logFd_(logFd), deadline_(deadline) {}
  // Closing the ends first lets ssh see end of input; a child not yet reaped (an early return in
  // CollectOne) is stopped and waited for, so no zombie is left.
  ~SshProcess() {
    CloseFd(in_);
    CloseFd(out_);
    CloseFd(err_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGTERM);
      Wait();
    }
  }
  SshProcess(const SshProcess&) = delete;
  SshProcess& operator=(const SshProcess&) = delete;

  // The parent keeps in[0], out[0] and err[0]; the other ends become the child's 0, 1 and 2.
  // O_CLOEXEC keeps other workers' concurrently spawned ssh processes from inheriting this host's
  // ends and holding them open, and dup2 onto 0, 1 and 2 leaves those copies without the flag.
  bool Start(const std::vector<std::string>& argv, std::string& error) {
    int in[2], out[2], err[2];
    // A socket for standard input so that a write after ssh is gone fails
    // with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in this process.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return Failed("socketpair", error);
    // Each failure closes the ends already made, so a failed Start leaks nothing.
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]), ::close(in[1]);
      return Failed("pipe2", error);
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
      ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
      return Failed("pipe2", error);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[1], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored dispositions and the signal mask survive exec, so SIGPIPE, SIGINT and SIGTERM are
    // reset to default and the mask is cleared; otherwise the SIGTERM sent by ReadOut, Finish or
    // the destructor might not end ssh.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawnp searches PATH for args[0] and returns an error number instead of setting errno,
    // hence strerror(spawned).
    const int spawned = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[1]), ::close(out[1]), ::close(err[1]);
    in_ = in[0], out_ = out[0], err_ = err[0];
    if (spawned != 0) {
      pid_ = -1;
      error = "cannot run " + argv[0] + ": " + std::strerror(spawned);
      return false;
    }
    // Non-blocking ends mean reads and sends never stall; only poll waits.
    SetNonBlocking(in_);
    SetNonBlocking(out_);
    SetNonBlocking(err_);
    return true;
  }

  /// Bytes of standard output as the tar reader asks for them, serving
  /// standard input and standard error meanwhile. 0 at the end.
  std::ptrdiff_t ReadOut(char* buffer, std::size_t size, std::string& error) {
    // Returns at the first bytes read. On EAGAIN it waits in Poll, which meanwhile feeds the
    // script and drains standard error, so the script reaches ssh only while the reader is asking
    // for output. Each wait lasts at most 60 s so the deadline is checked again: with 90 s left it
    // polls 60 s, then 30 s.
    while (out_ >= 0) {
      const ssize_t n = ::read(out_, buffer, size);
      if (n > 0) {
        sawData_ = true;
        return n;
      }
      if (n == 0) {
        CloseFd(out_);
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        error = std::string("read from ssh: ") + std::strerror(errno);
        return -1;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        // The host's time is up: ssh goes, and with it the connection.
        timedOut_ = true;
        error = "no complete folder within the host's time limit";
        ::kill(pid_, SIGTERM);
        return -1;
      }
      Poll(static_cast<int>(std::min<long long>(left.count(), 60'000)));
    }
    return 0;
  }

  /// After the stream: stops listening to standard output (dropping the
  /// padding after the tar stream, or everything when `abandon`), lets ssh
  /// end, and keeps its last words.
  void Finish(bool abandon) {
    // Closing out_ before the SIGTERM keeps the drain loop below from reading the rest of the
    // stream.
    if (abandon && out_ >= 0) {
      // The reader refused the stream before its end: stop the rest of it.
      CloseFd(out_);
      ::kill(pid_, SIGTERM);
    }
    // Reads to end of file and drops the bytes; after kTrailingLimit (1 MiB) it closes and stops
    // ssh. Poll(-1) waits without limit, but still feeds the script and drains standard error.
    std::vector<char> drop(64 * 1024);
    std::size_t dropped = 0;
    while (out_ >= 0) {
      const ssize_t n = ::read(out_, drop.data(), drop.size());
      if (n > 0) {
        dropped += static_cast<std::size_t>(n);
        if (dropped > kTrailingLimit) {
          CloseFd(out_);
          ::kill(pid_, SIGTERM);
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseFd(out_);
      } else if (errno == EAGAIN) {
        Poll(-1);
      }
    }
    // Closed whether or not the whole script was sent.
    CloseFd(in_);
    // A ControlPersist master may inherit standard error and hold it open,
    // so the end of ssh itself ends the wait.
    while (err_ >= 0 && !reaped_) {
      Poll(100);
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) Reaped(status);
    }
    // Picks up error output still buffered after ssh ended; Wait reaps ssh when err_ closed first.
    DrainErr();
    CloseFd(err_);
    Wait();
  }

  int exitStatus() const { return exitStatus_; }
  bool timedOut() const { return timedOut_; }
  int signal() const { return signal_; }
  bool sawData() const { return sawData_; }
  const std::string& errorText() const { return errorText_; }

 private:
  // Reads errno, so it must be called right after the failing call.
  static bool Failed(const char* call, std::string& error) {
    error = std::string(call) + ": " + std::strerror(errno);
    return false;
  }

  // Watches only open ends, and standard input only while script remains. Readable standard output
  // is left for ReadOut; revents also reports POLLHUP and POLLERR, so DrainErr sees end of file. A
  // failed poll, such as one interrupted by a signal, just returns and the caller loops.
  void Poll(int timeoutMs) {
    pollfd fds[3];
    nfds_t count = 0;
    if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
    const bool feeding = in_ >= 0 && sent_ < script_.size();
    if (feeding) fds[count++] = {in_, POLLOUT, 0};
    if (count == 0) return;
    if (::poll(fds, count, timeoutMs) < 0) return;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == err_) DrainErr();
      if (fds[i].fd == in_) Feed();
    }
  }

  // MSG_NOSIGNAL turns a send to a gone ssh into EPIPE instead of SIGPIPE. Any error other than
  // EINTR or EAGAIN closes in_; once the whole script is sent, in_ is closed so `sh -s` sees its
  // end.
  void Feed() {
    while (in_ >= 0 && sent_ < script_.size()) {
      const ssize_t n = ::send(in_, script_.data() + sent_, script_.size() - sent_, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent_ += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        return;
      } else {
        // ssh went away before taking the script; its error output says why.
        CloseFd(in_);
        return;
      }
    }
    if (in_ >= 0 && sent_ == script_.size()) CloseFd(in_);
  }

  // Keeps the first kErrorTextLimit bytes in memory and writes the first kLogLimit to the log, but
  // keeps reading past both so ssh never blocks on a full pipe. EAGAIN returns with err_ still
  // open; other errors close it.
  void DrainErr() {
    char buffer[16 * 1024];
    while (err_ >= 0) {
      const ssize_t n = ::read(err_, buffer, sizeof buffer);
      if (n > 0) {
        const auto size = static_cast<std::size_t>(n);
        if (errorText_.size() < kErrorTextLimit)
          errorText_.append(buffer, std::min(size, kErrorTextLimit - errorText_.size()));
        if (logFd_ >= 0 && logged_ < kLogLimit) {
          const std::size_t part = std::min(size, kLogLimit - logged_);
          // The host's log is a courtesy: a write it cannot take loses only that.
          (void)os::WriteAll(logFd_, buffer, part);
          logged_ += part;
        }
      } else if (n == 0) {
        CloseFd(err_);
      } else if (errno != EINTR) {
        if (errno != EAGAIN) CloseFd(err_);
        return;
      }
    }
  }

  // exitStatus_ stays -1 when a signal ended ssh, and signal_ stays 0 when it exited.
  void Reaped(int status) {
    reaped_ = true;
    if (WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  }

  // Blocks until ssh ends, retrying EINTR; any other waitpid error marks it reaped so callers stop
  // waiting.
  void Wait() {
    if (pid_ <= 0 || reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        reaped_ = true;
        return;
      }
    }
    Reaped(status);
  }

  std::string_view script_;
  int logFd_;
  std::chrono::steady_clock::time_point deadline_;
  bool timedOut_ = false;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::size_t sent_ = 0;
  std::size_t logged_ = 0;
  bool sawData_ = false;
  bool reaped_ = false;
  int exitStatus_ = -1;
  int signal_ = 0;
  std::string errorText_;
};

void CollectOne(HostOutcome& outcome, const SshCollectOptions& options) {
  boost::system::error_code ec;
  // symlink_status does not follow links, so even a dangling link at the folder's place counts as
  // existing.
  if (fs::symlink_status(outcome.folder, ec).type() != fs::file_not_found) {
    outcome.failure = HostFailure::kLocal;
    outcome.detail = outcome.folder.string() + " already exists";
    return;
  }
  // O_TRUNC replaces an earlier log; O_NOFOLLOW refuses a symbolic link in the log's place.
  const int logFd = ::open(outcome.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (logFd < 0) {
    outcome.failure = HostFailure::kLocal;
    outcome.detail = "open " + outcome.log.string() + ": " + std::strerror(errno);
    return;
  }
  const std::string_view script = options.script ? std::string_view(*options.script) : CollectorScript();
  SshRun run;
  {
    // The scope destroys the SshProcess, stopping and reaping ssh if Finish did not, before the
    // log it writes to is closed.
    SshProcess ssh(script, logFd, std::chrono::steady_clock::now() + options.hostTimeout);
    std::string error;
    if (!ssh.Start(SshCommandLine(outcome.host, options), error)) {
      ::close(logFd);
      outcome.failure = HostFailure::kLocal;
      outcome.detail = error;
      return;
    }
    TarExtraction extraction(outcome.folder, options.limits);
    // ReadOut returns -1 with `why` set on a read error or timeout, 0 at end of stream.
    const bool read = extraction.Read(
        [&ssh](char* buffer, std::size_t size, std::string& why) { return ssh.ReadOut(buffer, size, why); });
    // Abandons the stream when the reader refused it before its end.
    ssh.Finish(!read);
    run.exitStatus = ssh.exitStatus();
    run.signal = ssh.signal();
    run.errorText = ssh.errorText();
    run.sawData = ssh.sawData();
    run.timedOut = ssh.timedOut();
    run.extract = extraction.result();
    // The folder takes its name only when ssh, and so the collector, ended well.
    if (read && run.exitStatus == 0) {
      if (extraction.Commit()) {
        outcome.ok = true;
      } else {
        // The result is read again after a failed Commit so that ClassifyRun sees why the commit
        // failed.
        run.extract = extraction.result();
      }
    }
  }
  ::close(logFd);
  // Only failures are classified; ClassifyRun also fills the detail.
  if (!outcome.ok) outcome.failure = ClassifyRun(run, outcome.detail);
}

}  // namespace

bool ParseHost(std::string_view given, SshHost& host, std::string& error) {
  host = SshHost{};
  host.given = std::string(given);
  std::string_view rest = given;
  // rfind splits at the last '@': "ops@corp@db1" gives user "ops@corp" and host "db1".
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    host.user = std::string(rest.substr(0, at));
    rest = rest.substr(at + 1);
    if (host.user.empty()) {
      error = "no user before @ in " + host.given;
      return false;
    }
  }
  // Brackets take an IPv6 address with a port: "[::1]:2222" gives host "::1" and port 2222;
  // "[::1]" has no port and "[]" fails below as having no host.
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      error = "no ] in " + host.given;
      return false;
    }
    host.host = std::string(rest.substr(1, close - 1));
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      unsigned port = 0;
      if (after.front() != ':' || !ParsePort(after.substr(1), port)) {
        error = "bad port in " + host.given;
        return false;
      }
      host.port = port;
    }
  } else if (std::count(rest.begin(), rest.end(), ':') == 1) {
    const std::size_t colon = rest.find(':');
    unsigned port = 0;
    if (!ParsePort(rest.substr(colon + 1), port)) {
      error = "bad port in " + host.given;
      return false;
    }
    host.port = port;
    host.host = std::string(rest.substr(0, colon));
  } else {
    host.host = std::string(rest);  // a name, or an IPv6 address without a port
  }
  if (host.host.empty()) {
    error = "no host in " + host.given;
    return false;
  }
  // ssh would read a leading '-' as an option.
  if (host.host.front() == '-' || (!host.user.empty() && host.user.front() == '-')) {
    error = "a host or user may not begin with '-': " + host.given;
    return false;
  }
  // The whole given text is checked, so a space in the user, host or port is refused.
  for (const char c : host.given) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
      error = "space or control character in host " + host.given;
      return false;
    }
  }
  return true;
}

bool ReadHostsFile(const fs::path& file, std::vector<SshHost>& hosts, std::string& error) {
  std::ifstream in(file.string(), std::ios::binary);
  if (!in) {
    error = "cannot read hosts file " + file.string();
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Everything from '#' on is dropped, then spaces, tabs and '\r' are trimmed from both ends: "
    // admin@db1:2200  # primary" gives "admin@db1:2200". Lines are counted even when blank, so the
    // error names the file's own line; hosts appended before an error stay in `hosts`.
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const std::size_t last = line.find_last_not_of(" \t\r");
    SshHost host;
    if (!ParseHost(std::string_view(line).substr(first, last - first + 1), host, error)) {
      error = file.string() + ":" + std::to_string(number) + ": " + error;
      return false;
    }
    hosts.push_back(std::move(host));
  }
  return true;
}

std::string SafeFileName(std::string_view given) {
  std::string name;
  // Only the first 200 characters count. Example: "root@[::1]:22" gives "root@___1__22".
  for (const char c : given.substr(0, 200)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '@' || c == '+' || c == '-';
    name += kept ? c : '_';
  }
  // This also keeps the name from being empty, hidden, `.` or `..`.
  if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
  return name;
}

std::string_view FailureText(HostFailure failure) {
  switch (failure) {
    case HostFailure::kNone:
      return "";
    case HostFailure::kUnreachable:
      return "unreachable";
    case HostFailure::kAuthentication:
      return "authentication refused";
    case HostFailure::kHostKeyChanged:
      return "host key changed";
    case HostFailure::kHostKeyUnknown:
      return "host key unknown";
    case HostFailure::kCollectorFailed:
      return "collector failed";
    case HostFailure::kNoTar:
      return "no tar on the host";
    case HostFailure::kCutOff:
      return "stream cut off";
    case HostFailure::kUnsafeStream:
      return "unsafe stream";
    case HostFailure::kLocal:
      return "cannot write here";
    case HostFailure::kTimedOut:
      return "timed out";
    case HostFailure::kSsh:
      return "ssh failed";
  }
  // Reached only for a value that is none of the enumerators.
  return "";
}

std::vector<std::string> SshCommandLine(const SshHost& host, const SshCollectOptions& options) {
  // BatchMode=yes keeps ssh from prompting; -T asks for no terminal, so standard output carries
  // only the collector's bytes.
  std::vector<std::string> argv{options.sshProgram, "-o", "BatchMode=yes", "-T"};
  if (options.sshConfig) {
    argv.push_back("-F");
    argv.push_back(options.sshConfig->string());
  }
  for (const std::string& option : options.sshOptions) {
    argv.push_back("-o");
    argv.push_back(option);
  }
  if (host.port) {
    argv.push_back("-p");
    argv.push_back(std::to_string(*host.port));
  }
  if (!host.user.empty()) {
    argv.push_back("-l");
    argv.push_back(host.user);
  }
  // "--" ends ssh's options, so the host is never read as one.
  argv.push_back("--");
  argv.push_back(host.host);
  if (options.sudo) {
    argv.push_back("sudo");
    argv.push_back("-n");
  }
  // `sh -s` reads the script from standard input and passes it `--stdout` as its argument.
  for (const char* word : {"sh", "-s", "--", "--stdout"}) argv.push_back(word);
  return argv;
}

// The order of the tests decides: the time limit first, then the reader's own verdicts, then a
// stream cut midway, then ssh's messages (exit status 255), then the collector's exit status.
HostFailure ClassifyRun(const SshRun& run, std::string& detail) {
  if (run.timedOut) {
    detail = run.extract.reason.empty() ? "no complete folder within the host's time limit" : run.extract.reason;
    return HostFailure::kTimedOut;
  }
  const ExtractFailure extract = run.extract.failure;
  if (extract == ExtractFailure::kUnsafe || extract == ExtractFailure::kTooLarge) {
    detail = run.extract.reason;
    return HostFailure::kUnsafeStream;
  }
  if (extract == ExtractFailure::kLocal) {
    detail = run.extract.reason;
    return HostFailure::kLocal;
  }
  const std::string_view text = run.errorText;
  // Needs data, so a run that failed before any bytes arrived falls through to ssh's or the
  // collector's own reason.
  if (extract == ExtractFailure::kCutOff && run.sawData && run.exitStatus != 0) {
    // Whatever ended it (the collector killed, the connection lost), the
    // stream stopped in the middle.
    detail = run.extract.reason;
    if (const std::string last = LastLine(text); !last.empty()) detail += " (" + last + ")";
    return HostFailure::kCutOff;
  }
  if (run.exitStatus == 255) {
    // ssh's own failures; its messages are stable across OpenSSH releases.
    struct Sign {
      std::string_view words;
      HostFailure failure;
    };
    static constexpr Sign kSigns[] = {
        {"REMOTE HOST IDENTIFICATION HAS CHANGED", HostFailure::kHostKeyChanged},
        {"has changed and you have requested strict checking", HostFailure::kHostKeyChanged},
        {"host key is known for", HostFailure::kHostKeyUnknown},
        {"Host key verification failed", HostFailure::kHostKeyUnknown},
        {"Permission denied", HostFailure::kAuthentication},
        {"Too many authentication failures", HostFailure::kAuthentication},
        {"Could not resolve hostname", HostFailure::kUnreachable},
        {"Connection refused", HostFailure::kUnreachable},
        {"Connection timed out", HostFailure::kUnreachable},
        {"No route to host", HostFailure::kUnreachable},
        {"Network is unreachable", HostFailure::kUnreachable},
        {"kex_exchange_identification", HostFailure::kUnreachable},
    };
    // The first sign in table order wins. Example: error text "ssh: connect to host db1 port 22:
    // Connection refused" gives kUnreachable with that line as detail.
    for (const Sign& sign : kSigns) {
      if (Contains(text, sign.words)) {
        // The changed-key banner's line says little; the closing one names the host.
        detail = LineWith(text, sign.failure == HostFailure::kHostKeyChanged ? "Host key for" : sign.words);
        if (detail.empty()) detail = LineWith(text, sign.words);
        return sign.failure;
      }
    }
    detail = LastLine(text);
    if (run.sawData) return HostFailure::kCutOff;
    // "onnect" matches both "connect" and "Connection"; with no error text at all the failure is
    // kSsh.
    return detail.empty() || !Contains(text, "onnect") ? HostFailure::kSsh : HostFailure::kUnreachable;
  }
  // Exit status 3 counts as a missing tar only with the collector's message.
  if (run.exitStatus == 3 && Contains(text, "no tar on this machine")) {
    detail = LineWith(text, "no tar on this machine");
    return HostFailure::kNoTar;
  }
  if (run.exitStatus > 0) {
    detail = "exit status " + std::to_string(run.exitStatus);
    if (const std::string last = LastLine(text); !last.empty()) detail += ": " + last;
    return HostFailure::kCollectorFailed;
  }
  // -1 means ssh did not exit normally: a signal ended it.
  if (run.exitStatus < 0) {
    detail = "ssh ended by signal " + std::to_string(run.signal);
    return run.sawData ? HostFailure::kCutOff : HostFailure::kSsh;
  }
  // Reached with exit status 0 when the stream was refused or ended early, or when the commit
  // failed.
  detail = run.extract.reason.empty() ? "the stream ended early" : run.extract.reason;
  return HostFailure::kCutOff;
}

std::vector<HostOutcome> CollectOverSsh(const std::vector<SshHost>& hosts, const fs::path& output,
                                        const SshCollectOptions& options, const HostFinished& onFinished) {
  std::vector<HostOutcome> outcomes(hosts.size());
  // Two hosts whose names come out alike, or a host named like another's
  // log, still get folders and logs of their own.
  std::set<std::string> taken;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::string base = SafeFileName(hosts[i].given);
    std::string name = base;
    // Names that collide get -2, -3 and so on, and a name's `.log` is reserved too: hosts "a:22"
    // and "a_22" both give "a_22", so the second becomes "a_22-2"; after host "x", a host "x.log"
    // becomes "x.log-2".
    for (int n = 2; taken.count(name) || taken.count(name + ".log"); ++n) name = base + "-" + std::to_string(n);
    taken.insert(name);
    taken.insert(name + ".log");
    outcomes[i].host = hosts[i];
    outcomes[i].index = i;
    outcomes[i].name = name;
    outcomes[i].folder = output / name;
    outcomes[i].log = output / (name + ".log");
  }

  std::atomic<std::size_t> next{0};
  std::mutex finishing;
  auto work = [&] {
    // Each fetch of `next` hands out a distinct index, so every host is collected once; a worker
    // stops at the first index past the end.
    for (std::size_t i = next++; i < outcomes.size(); i = next++) {
      HostOutcome& outcome = outcomes[i];
      CollectOne(outcome, options);
      outcome.reason = std::string(FailureText(outcome.failure));
      if (onFinished) {
        // Serializes the callbacks across workers; a slow callback holds up any other worker
        // finishing at the same time.
        const std::lock_guard<std::mutex> lock(finishing);
        onFinished(outcome);
      }
    }
  };
  // The calling thread is one of the workers, so jobs 8 with 3 hosts starts 2 threads; jobs 0
  // counts as 1, and no hosts starts nothing and returns an empty list.
  const std::size_t workers = std::min<std::size_t>(std::max(1u, options.jobs), outcomes.size());
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  if (workers > 0) work();
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

}  // namespace dornaset::collect
