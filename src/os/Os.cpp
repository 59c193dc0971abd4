#include "os/Os.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dornaset::os {
namespace fs = boost::filesystem;

namespace {

void Fail(Error* why, const char* call, const std::string& path, int code) {
  if (why != nullptr) *why = Error{call, path, code};
}

// A descriptor opened with O_NONBLOCK (so a FIFO without a writer cannot hold
// the open) is kept only when it is a regular file, judged on the open
// descriptor itself; then reads block again as usual.
Fd KeepRegular(Fd fd, const std::string& path, Error* why) {
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    Fail(why, "fstat", path, errno);
    return Fd();
  }
  if (!S_ISREG(st.st_mode)) {
    Fail(why, "fstat", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return Fd();
  }
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

}  // namespace

std::string Error::Text() const {
  std::string text = call;
  if (!path.empty()) text += "(" + path + ")";
  text += ": ";
  text += std::strerror(code);
  return text;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int Fd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool Fd::Close(Error* why) {
  if (fd_ < 0) return true;
  // The descriptor is gone after close whatever it returns (also on EINTR on
  // Linux), so it is never retried.
  const int result = ::close(fd_);
  fd_ = -1;
  if (result != 0) {
    Fail(why, "close", {}, errno);
    return false;
  }
  return true;
}

Fd OpenFolder(const fs::path& folder, Error* why) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(why, "open", folder.string(), errno);
  return Fd(fd);
}

namespace {

// openat2 beneath `dirFd`; -1 with errno on failure. The kernel answers EAGAIN
// when a concurrent rename kept it from proving that a ".." stayed inside; a
// few retries settle an accidental race, an attacker's loop is refused.
long OpenAt2Beneath(int dirFd, const std::string& name, std::uint64_t flags) {
  open_how how{};
  how.flags = flags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  for (int attempt = 0; attempt < 8; ++attempt) {
    fd = ::syscall(SYS_openat2, dirFd, name.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  return fd;
}

// No openat2 (before Linux 5.6, or filtered by a sandbox).
bool NoOpenAt2(long result) { return result < 0 && (errno == ENOSYS || errno == EPERM); }

}  // namespace

Fd OpenRegularBeneath(int dirFd, const std::string& name, Error* why) {
  long fd = OpenAt2Beneath(dirFd, name, kReadFlags);
  if (NoOpenAt2(fd)) {
    // Follow no symbolic link at all, which can only refuse more than needed.
    // A name with a separator could pass through a link in a middle component.
    if (name.find('/') != std::string::npos) {
      Fail(why, "openat", name, EXDEV);
      return Fd();
    }
    fd = ::openat(dirFd, name.c_str(), kReadFlags | O_NOFOLLOW);
    if (fd < 0) {
      Fail(why, "openat", name, errno);
      return Fd();
    }
  } else if (fd < 0) {
    Fail(why, "openat2", name, errno);
    return Fd();
  }
  return KeepRegular(Fd(static_cast<int>(fd)), name, why);
}

bool ExistsBeneath(int dirFd, const std::string& name, Error* why) {
  // O_PATH opens any kind of entry without reading it; a FIFO does not block.
  const long fd = OpenAt2Beneath(dirFd, name, O_PATH | O_CLOEXEC);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return true;
  }
  if (!NoOpenAt2(fd)) {
    Fail(why, "openat2", name, errno);
    return false;
  }
  if (name.find('/') != std::string::npos) {
    Fail(why, "fstatat", name, EXDEV);
    return false;
  }
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail(why, "fstatat", name, errno);
    return false;
  }
  // As OpenRegularBeneath without openat2: a symbolic link is not followed.
  if (S_ISLNK(st.st_mode)) {
    Fail(why, "fstatat", name, ELOOP);
    return false;
  }
  return true;
}

Fd OpenRegular(const fs::path& path, Error* why) {
  const int fd = ::open(path.c_str(), kReadFlags);
  if (fd < 0) {
    Fail(why, "open", path.string(), errno);
    return Fd();
  }
  return KeepRegular(Fd(fd), path.string(), why);
}

bool SkipHole(int fd, std::uint64_t& position) {
  if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  const off_t data = ::lseek(fd, static_cast<off_t>(position), SEEK_DATA);
  if (data >= 0) {
    position = static_cast<std::uint64_t>(data);
    return true;
  }
  // ENXIO: no data at or after the position, so the rest is a hole (or the
  // position is at the end already). Any other answer: the file system
  // cannot tell, and the bytes are read as they are.
  return errno != ENXIO;
}

ssize_t ReadSome(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

ssize_t ReadSomeAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  for (;;) {
    const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void PreferHugePages(const void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (size == 0 || first >= last) return;
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void PopulateMemory(const void* data, std::size_t size) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + size) & ~(page - 1);
  if (size == 0 || first >= last) return;
#ifdef MADV_POPULATE_WRITE
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

Fd Duplicate(const Fd& file) {
  if (!file.IsOpen()) return Fd();
  return Fd(::fcntl(file.Get(), F_DUPFD_CLOEXEC, 0));
}

bool WriteAll(int fd, const void* data, std::size_t size, Error* why, const std::string& path) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, next, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(why, "write", path, errno);
      return false;
    }
    if (n == 0) {
      Fail(why, "write", path, ENOSPC);
      return false;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Fd CreateOwnerOnly(int dirFd, const std::string& name, Error* why) {
  const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    Fail(why, "openat", name, errno);
    return Fd();
  }
  // The umask can only take bits away from 0600; this makes the mode exact
  // for a reader that checks it.
  if (::fchmod(fd, 0600) != 0) {
    Fail(why, "fchmod", name, errno);
    ::close(fd);
    ::unlinkat(dirFd, name.c_str(), 0);
    return Fd();
  }
  return Fd(fd);
}

bool RenameNoReplace(int dirFd, const std::string& from, const std::string& to, Error* why) {
  if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    Fail(why, "renameat2", to, errno);
    return false;
  }
  // File systems without RENAME_NOREPLACE: a hard link also never replaces
  // its target, and the temporary name goes once the final one exists.
  if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) {
    Fail(why, "linkat", to, errno);
    return false;
  }
  if (::unlinkat(dirFd, from.c_str(), 0) != 0) {
    Fail(why, "unlinkat", from, errno);
    return false;
  }
  return true;
}

bool RemoveFile(int dirFd, const std::string& name, Error* why) {
  if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  Fail(why, "unlinkat", name, errno);
  return false;
}

// ---- Removal of temporary files on signals ----------------------------------
//
// The handler may only use async-signal-safe calls, so the paths live in a
// fixed table of plain character arrays. A slot is free (0), being written
// (1) or ready (2); the handler removes only ready slots.

namespace {

constexpr std::size_t kSlots = 64;
constexpr std::size_t kMaxPath = 1024;

struct Slot {
  std::atomic<int> state{0};
  bool folder = false;  // remove what is in it, then the folder itself
  char path[kMaxPath];
};

std::array<Slot, kSlots> slots;

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Removes the entries of the open folder `dirFd`, and of the folders in it
// down to `depth` levels, with nothing but system calls (getdents64 through
// syscall: readdir may allocate). What is deeper, or what cannot be removed,
// stays; the folder itself then stays too.
void RemoveFolderContents(int dirFd, int depth) {
  alignas(8) char buffer[4096];
  for (;;) {
    const long length = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
    if (length <= 0) return;
    bool removedAny = false;
    for (long at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      bool isFolder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st {};
        isFolder = ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (isFolder) {
        if (depth == 0) continue;
        const int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        RemoveFolderContents(child, depth - 1);
        ::close(child);
        if (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0) removedAny = true;
      } else if (::unlinkat(dirFd, name, 0) == 0) {
        removedAny = true;
      }
    }
    // Removing entries while reading can make the folder's listing skip some:
    // read it again from the start until a pass removes nothing more.
    if (removedAny) ::lseek(dirFd, 0, SEEK_SET);
  }
}

void RemoveFolder(const char* path) {
  constexpr int kDepth = 4;
  const int dirFd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return;
  RemoveFolderContents(dirFd, kDepth);
  ::close(dirFd);
  ::rmdir(path);
}

// Holds are counted process-wide, not per thread: the kernel hands a signal
// sent to the process to any thread that does not block it, so a hold that
// only blocked signals in its own thread would let another thread run the
// handler while a file is created and not yet registered. A signal that comes
// during a hold is noted here, and the last hold to end acts on it.
constexpr unsigned kSignalCame = 1u << 31;
std::atomic<unsigned> holds{0};  // the number of holds, and kSignalCame
std::atomic<int> cameSignal{0};

void RemoveRegistered() {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != 2) continue;
    if (slot.folder) {
      RemoveFolder(slot.path);
    } else {
      ::unlink(slot.path);
    }
  }
}

// End the process the way the signal would have, so the parent sees it. In
// the handler the signal stays blocked until the handler returns, and then
// ends the process.
void EndBySignal(int signal, bool inHandler) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  if (!inHandler) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  }
  ::raise(signal);
  if (!inHandler) ::_exit(128 + signal);
}

void RemoveAndResignal(int signal) {
  int none = 0;
  cameSignal.compare_exchange_strong(none, signal);
  const unsigned before = holds.fetch_or(kSignalCame);
  // Under a hold the last hold to end cleans up; a second signal while the
  // first one's clean-up runs on another thread has nothing more to do.
  if (before != 0) return;
  RemoveRegistered();
  EndBySignal(signal, true);
}

}  // namespace

void InstallSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveAndResignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kCleanedSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kCleanedSignals) {
    struct sigaction previous {};
    // A signal the parent told us to ignore (nohup's SIGHUP) stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

SignalCleanupGuard::SignalCleanupGuard(const fs::path& path, Kind kind) {
  const std::string& text = path.native();
  if (text.size() >= kMaxPath) return;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
      slots[i].folder = kind == Kind::kFolder;
      slots[i].state.store(2, std::memory_order_release);
      slot_ = static_cast<int>(i);
      return;
    }
  }
}

CleanupSignalsHeld::CleanupSignalsHeld() {
  const unsigned before = holds.fetch_add(1);
  if (before == kSignalCame) {
    // A signal's clean-up is under way: the process ends in a moment, and
    // nothing may be created now that the clean-up would not see.
    for (;;) ::pause();
  }
}

CleanupSignalsHeld::~CleanupSignalsHeld() {
  const unsigned before = holds.fetch_sub(1);
  if (before == (kSignalCame | 1)) {
    const int signal = cameSignal.load();
    RemoveRegistered();
    EndBySignal(signal, false);
  }
}

SignalCleanupGuard::~SignalCleanupGuard() {
  if (slot_ >= 0) slots[static_cast<std::size_t>(slot_)].state.store(0, std::memory_order_release);
}

}  // namespace dornaset::os
