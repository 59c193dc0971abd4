// Creating, writing and renaming files through the os seam, and removing
// temporary files on signals: what keeps a data file whole and private.
#include "os/Os.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace dornaset::os {
namespace {

namespace fs = boost::filesystem;
using test::Mode;
using test::ReadFileBytes;
using test::ScopedUmask;
using test::TempDir;

// Runs `body` in a forked child; its exit status as waitpid reports it.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

// Makes renameat2 fail with `error` for the rest of the calling process, as
// on a kernel or file system without it: seccomp answers in its place.
bool RefuseRenameat2(int error) {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// The rename, with renameat2 itself and with each fallback the kernel can
// force (no such call, a file system without the flag): a final name that
// exists, whatever it is, is never replaced, and a free one is taken whole.
TEST(RenameNoReplace, NeverReplacesWithOrWithoutRenameat2) {
  for (const int refused : {0, ENOSYS, EINVAL}) {
    SCOPED_TRACE(refused);
    TempDir dir;
    dir.Write("new", "new bytes");
    dir.Write("taken", "old bytes");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    fs::create_directory(dir.path() / "folder");

    const int status = InChild([&] {
      if (refused != 0 && !RefuseRenameat2(refused)) return 77;
      // The C library reports a missing call as EINVAL when flags are given.
      if (refused != 0 && (::renameat2(AT_FDCWD, "/nonexistent-a", AT_FDCWD, "/nonexistent-b", RENAME_NOREPLACE) == 0 ||
                           errno == ENOENT)) {
        return 78;
      }
      const Fd folder = OpenFolder(dir.path());
      for (const char* taken : {"taken", "dangling", "folder"}) {
        Error why;
        if (RenameNoReplace(folder.Get(), "new", taken, &why)) return 10;
        if (why.code != EEXIST) return 11;
      }
      Error why;
      if (!RenameNoReplace(folder.Get(), "new", "free", &why)) return 12;
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "seccomp is not available here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(dir.path() / "taken"), "old bytes");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
    EXPECT_FALSE(fs::exists(dir.path() / "new"));
    EXPECT_EQ(ReadFileBytes(dir.path() / "free"), "new bytes");
  }
}

TEST(RenameNoReplace, AMissingSourceSaysWhy) {
  TempDir dir;
  const Fd folder = OpenFolder(dir.path());
  Error why;
  EXPECT_FALSE(RenameNoReplace(folder.Get(), "absent", "free", &why));
  EXPECT_EQ(why.Text(), "renameat2(free): No such file or directory");
}

TEST(CreateOwnerOnly, NewFilesAreOwnerOnlyWhateverTheUmask) {
  TempDir dir;
  const Fd folder = OpenFolder(dir.path());
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const ScopedUmask umask(mask);
    const std::string name = "file" + std::to_string(mask);
    Fd file = CreateOwnerOnly(folder.Get(), name);
    ASSERT_TRUE(file.IsOpen()) << mask;
    EXPECT_EQ(Mode(dir.path() / name), 0600u) << mask;
  }
}

// Nothing that already stands at the name is opened, followed or changed.
TEST(CreateOwnerOnly, RefusesExistingNamesAndLinks) {
  TempDir dir;
  const fs::path victim = dir.Write("victim", "keep");
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  dir.Write("existing", "old");
  fs::create_symlink(victim, dir.path() / "link");
  fs::create_symlink(dir.path() / "would-be-created", dir.path() / "dangling");
  const Fd folder = OpenFolder(dir.path());
  for (const char* name : {"existing", "link", "dangling"}) {
    Error why;
    EXPECT_FALSE(CreateOwnerOnly(folder.Get(), name, &why).IsOpen()) << name;
    EXPECT_EQ(why.code, EEXIST) << name;
    EXPECT_EQ(why.Text(), std::string("openat(") + name + "): File exists");
  }
  EXPECT_EQ(ReadFileBytes(victim), "keep");
  EXPECT_EQ(Mode(victim), 0644u);
  EXPECT_EQ(ReadFileBytes(dir.path() / "existing"), "old");
  EXPECT_FALSE(fs::exists(dir.path() / "would-be-created"));
}

// A file-size limit (SIGXFSZ ignored, as InstallSignalCleanup does) is an
// ordinary write failure with its cause, not the end of the process.
TEST(WriteAll, AFileSizeLimitIsAFailureWithItsCause) {
  TempDir dir;
  const int status = InChild([&] {
    InstallSignalCleanup();
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 20;
    const Fd folder = OpenFolder(dir.path());
    const Fd file = CreateOwnerOnly(folder.Get(), "f");
    const std::string bytes(1500, 'x');
    Error why;
    if (WriteAll(file.Get(), bytes.data(), bytes.size(), &why, "/out/f")) return 21;
    return why.Text() == "write(/out/f): File too large" ? 0 : 22;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fs::file_size(dir.path() / "f"), 1000u);
}

// Each clean-up signal removes the registered files and then still ends the
// process the way it would have, so the parent sees the signal; a file whose
// guard is gone (it was given its final name) stays.
TEST(SignalCleanup, RemovesRegisteredFilesAndEndsAsTheSignalWould) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const fs::path pending = dir.Write("pending", "cipher");
    const fs::path done = dir.Write("done", "cipher");
    const int status = InChild([&] {
      InstallSignalCleanup();
      const SignalCleanupGuard guard(pending);
      { const SignalCleanupGuard released(done); }
      if (!guard.IsRegistered()) return 30;
      ::raise(signal);
      return 31;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_TRUE(fs::exists(done));
  }
}

// A registered folder goes whole: more entries than one read of the listing
// holds, sub-folders, and a link whose target outside stays untouched.
TEST(SignalCleanup, RemovesARegisteredFolderWithEverythingInItButNoLinkTarget) {
  TempDir dir;
  const fs::path folder = dir.path() / "collected";
  fs::create_directories(folder / "web01" / "nested");
  for (int i = 0; i < 300; ++i) dir.Write("collected/web01/file-with-a-long-name-" + std::to_string(i), "x");
  dir.Write("collected/web01/nested/deep", "x");
  const fs::path outside = dir.Write("outside", "keep me");
  fs::create_symlink(outside, folder / "web01" / "link");
  fs::create_directory_symlink(dir.path(), folder / "dirlink");
  const int status = InChild([&] {
    InstallSignalCleanup();
    const SignalCleanupGuard guard(folder, SignalCleanupGuard::Kind::kFolder);
    ::raise(SIGTERM);
    return 31;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(ReadFileBytes(outside), "keep me");
}

// Under a hold, a signal waits: the file created and registered meanwhile
// is removed when the signal is let through.
TEST(SignalCleanup, AHeldSignalWaitsForTheRegistration) {
  TempDir dir;
  const fs::path file = dir.path() / "pending";
  const int status = InChild([&] {
    InstallSignalCleanup();
    std::unique_ptr<SignalCleanupGuard> guard;
    {
      const CleanupSignalsHeld held;
      ::raise(SIGTERM);
      const Fd folder = OpenFolder(dir.path());
      if (!CreateOwnerOnly(folder.Get(), "pending").IsOpen()) return 40;
      guard = std::make_unique<SignalCleanupGuard>(file);
    }
    return 41;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(fs::exists(file));
}

// A signal sent to the process may be handled by any thread: one handled by
// another thread while this one holds still waits for the registration.
TEST(SignalCleanup, AHoldKeepsASignalHandledByAnotherThreadWaiting) {
  TempDir dir;
  const fs::path file = dir.path() / "pending";
  const int status = InChild([&] {
    InstallSignalCleanup();
    std::atomic<bool> done{false};
    std::thread other([&done] {
      while (!done) std::this_thread::yield();
    });
    std::unique_ptr<SignalCleanupGuard> guard;
    {
      const CleanupSignalsHeld held;
      const Fd folder = OpenFolder(dir.path());
      if (!CreateOwnerOnly(folder.Get(), "pending").IsOpen()) return 40;
      ::pthread_kill(other.native_handle(), SIGTERM);
      // Time for the other thread to take the signal before the registration.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      guard = std::make_unique<SignalCleanupGuard>(file);
    }
    done = true;
    other.join();
    return 41;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(fs::exists(file));
}

// A signal the parent chose to ignore (nohup) stays ignored.
TEST(SignalCleanup, AnIgnoredSignalStaysIgnored) {
  TempDir dir;
  const fs::path file = dir.Write("pending", "cipher");
  const int status = InChild([&] {
    std::signal(SIGHUP, SIG_IGN);
    InstallSignalCleanup();
    const SignalCleanupGuard guard(file);
    ::raise(SIGHUP);
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace dornaset::os
