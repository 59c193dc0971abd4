#pragma once

// The one place where Dornaset talks to the operating system for files and
// signals. Every fallible call says why it failed (`Error`); each fallback for
// an older kernel sits beside the call it replaces.

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <signal.h>
#include <sys/types.h>

namespace dornaset::os {

/// Why a system call failed: which call, on what, and the C library's text
/// for errno, e.g. "openat2(/data/linux/hostname): No such file or directory".
struct Error {
  std::string call;
  std::string path;
  int code = 0;

  std::string Text() const;
};

/// An open file descriptor, closed when the object goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release();

  /// Closes now; false (with `why`) when close itself reports a failure,
  /// which some file systems use to report a failed write.
  [[nodiscard]] bool Close(Error* why = nullptr);

 private:
  int fd_ = -1;
};

/// Opens a folder for use as the base of the *At calls below. The folder
/// itself may be reached through symbolic links.
Fd OpenFolder(const boost::filesystem::path& folder, Error* why = nullptr);

/// Opens `name` inside the folder `dirFd` for reading, only when it is a
/// regular file and only when every symbolic link on the way resolves inside
/// that folder; the check and the open are one step, so a link swapped in
/// afterwards is not followed either. A FIFO or device never blocks the open.
/// On kernels without openat2 no symbolic link is followed at all.
Fd OpenRegularBeneath(int dirFd, const std::string& name, Error* why = nullptr);

/// Whether an entry `name` of any kind exists inside the folder `dirFd`, with
/// symbolic links resolved as OpenRegularBeneath resolves them: a dangling
/// link, or one leading outside the folder, is no entry (`why` says which).
bool ExistsBeneath(int dirFd, const std::string& name, Error* why = nullptr);

/// Opens any path for reading when it is a regular file (symbolic links
/// followed); a FIFO or device never blocks the open.
Fd OpenRegular(const boost::filesystem::path& path, Error* why = nullptr);

/// Moves `position` in the regular file `fd` past a hole (a range never
/// written, which reads as zero bytes) that begins there, for a reader that
/// only looks for a byte other than zero. False when the rest of the file is
/// a hole; a file system that cannot tell holes keeps the position. The
/// file's own offset is not used, so readers at different places of one file
/// may share it.
bool SkipHole(int fd, std::uint64_t& position);

/// Reads up to `size` bytes, retrying after signals; -1 on a read error.
ssize_t ReadSome(int fd, void* data, std::size_t size);

/// Reads up to `size` bytes at `offset`, leaving the file's own offset as it
/// is, retrying after signals; -1 on a read error.
ssize_t ReadSomeAt(int fd, void* data, std::size_t size, std::uint64_t offset);

/// Asks the kernel to back the 2 MiB-aligned stretches of memory in
/// [data, data + size) with huge pages when they are first touched. A large
/// table filled once costs a page fault per 4 KiB page otherwise, and those
/// faults cost more than filling it. Only advice: nothing changes where the
/// kernel does not follow it.
void PreferHugePages(const void* data, std::size_t size);

/// Has the kernel fault in the pages of [data, data + size) now, ready to be
/// written, so that whoever writes there later (another thread, say) does
/// not stop at every page. Only a hint: a kernel without it does nothing.
void PopulateMemory(const void* data, std::size_t size);

/// A second descriptor of the same open file (close-on-exec); closed when
/// `file` is, or when the system has no descriptor left.
Fd Duplicate(const Fd& file);

/// Writes every byte, retrying after signals and short writes; false (with
/// `why`) on any failure, e.g. a full disk or a file-size limit.
[[nodiscard]] bool WriteAll(int fd, const void* data, std::size_t size, Error* why = nullptr,
                            const std::string& path = {});

/// Creates a new file `name` inside `dirFd` with mode 0600 (whatever the
/// umask), refusing an existing entry or a symbolic link of that name.
Fd CreateOwnerOnly(int dirFd, const std::string& name, Error* why = nullptr);

/// Gives `from` the name `to`, both inside `dirFd`, only when `to` does not
/// exist: an existing file is never replaced. False with code EEXIST when
/// the name is taken, or with the cause of any other failure.
[[nodiscard]] bool RenameNoReplace(int dirFd, const std::string& from, const std::string& to, Error* why = nullptr);

/// Removes `name` inside `dirFd`; a name that is already gone is not a failure.
bool RemoveFile(int dirFd, const std::string& name, Error* why = nullptr);

/// Temporary files that must not outlive the process: on SIGINT, SIGTERM,
/// SIGHUP and SIGPIPE the registered files are removed before the signal
/// ends the process as it would have. SIGXFSZ is ignored, so a file-size
/// limit becomes an ordinary write failure. Call once at start-up, before
/// any thread is started.
void InstallSignalCleanup();

/// Registers an absolute path for removal on those signals, until the
/// returned guard goes. A path too long for the fixed table, or a full
/// table, is not registered (and `IsRegistered` says so).
class SignalCleanupGuard {
 public:
  /// A file is removed; a folder is emptied (four levels deep at most, links
  /// not followed) and removed.
  enum class Kind { kFile, kFolder };
  explicit SignalCleanupGuard(const boost::filesystem::path& path, Kind kind = Kind::kFile);
  ~SignalCleanupGuard();
  SignalCleanupGuard(const SignalCleanupGuard&) = delete;
  SignalCleanupGuard& operator=(const SignalCleanupGuard&) = delete;

  bool IsRegistered() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

/// Holds back the signals that remove temporary files, in every thread of
/// the process, for its life; one that arrives meanwhile is acted on when the
/// last hold goes. Creating a file and registering it for removal under one
/// hold leaves no moment in which a signal could leave the file behind,
/// whichever thread the signal reaches.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;
};

}  // namespace dornaset::os
