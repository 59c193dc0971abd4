/*
 * Checks the descriptor-based file access in os. OpenRegularBeneath opens regular files beneath an
 * open folder so that no path or link resolves outside it, and ExistsBeneath resolves the same
 * way. The file also covers skipping holes in sparse files, reads at an offset and descriptor
 * duplication. The Beneath fixture opens the info folder once, reads names through that descriptor
 * and turns a refusal into its errno number. Tests then compare codes: EXDEV for a way out, ELOOP
 * for a loop, EINVAL for a non-regular file, and EISDIR or ENOENT. A final test renames a link
 * back and forth from another thread while opening it.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include "os/Os.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::TempDir;

// Reads from the descriptor's own offset until ReadSome returns 0 or less; an error ends the loop
// with the text read so far.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t n = os::ReadSome(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// A folder "info" inside a scratch folder, with a secret file beside it that
// no reader of "info" may ever return.
class Beneath : public ::testing::Test {
 protected:
  // info must exist before files are written into it and before OpenFolder. Every Read then goes
  // through this one descriptor, so links are judged against info, not the scratch folder.
  Beneath() {
    fs::create_directory(info());
    scratch_.Write("secret", "SECRET\n");
    scratch_.Write("info/hostname", "host\n");
    fs::create_directory(info() / "sub");
    scratch_.Write("info/sub/file", "inner\n");
    folder_ = os::OpenFolder(info());
  }

  fs::path info() const { return scratch_.path() / "info"; }
  int folder() const { return folder_.Get(); }

  // What reading `name` beneath the folder gives, or "refused: <errno name>".
  std::string Read(const std::string& name) const {
    os::Error why;
    const os::Fd fd = os::OpenRegularBeneath(folder(), name, &why);
    // The text is "refused " followed by the decimal errno value; the tests build the same string
    // with std::to_string of the expected constant.
    if (!fd.IsOpen()) return "refused " + std::to_string(why.code);
    return ReadAll(fd.Get());
  }

  // scratch_ is declared first, so it exists when the constructor body runs and is destroyed after
  // folder_ is closed.
  TempDir scratch_;
  os::Fd folder_;
};

TEST_F(Beneath, LinksResolvingInsideAreFollowed) {
  ASSERT_TRUE(folder_.IsOpen());
  fs::create_symlink("hostname", info() / "same");
  fs::create_symlink("sub/file", info() / "down");
  // The link target climbs out of sub but lands back in info, so it is allowed.
  fs::create_symlink("../hostname", info() / "sub" / "up");  // ".." that stays inside
  fs::create_symlink("sub", info() / "folderlink");
  EXPECT_EQ(Read("hostname"), "host\n");
  EXPECT_EQ(Read("same"), "host\n");
  EXPECT_EQ(Read("down"), "inner\n");
  EXPECT_EQ(Read("sub/up"), "host\n");
  // A link to a folder may also be passed through in the middle of a path.
  EXPECT_EQ(Read("folderlink/file"), "inner\n");
}

TEST_F(Beneath, LinksLeavingTheFolderAreRefused) {
  fs::create_symlink("../secret", info() / "dotdot");
  fs::create_symlink(scratch_.path() / "secret", info() / "absolute");
  fs::create_symlink(info() / "hostname", info() / "absolute_inside");  // absolute, even when it points inside
  fs::create_symlink("/proc/self/environ", info() / "environ");
  fs::create_symlink("/etc/passwd", info() / "passwd");
  // Passes through sub yet ends above info, so it is refused like a direct "..".
  fs::create_symlink("sub/../../secret", info() / "through_sub");
  fs::create_symlink("..", info() / "parent");
  const std::string exdev = "refused " + std::to_string(EXDEV);
  // Plain names that climb out or are absolute, with no link involved, are refused with the same
  // EXDEV.
  for (const char* name : {"dotdot", "absolute", "absolute_inside", "environ", "passwd", "through_sub", "parent/secret",
                           "../secret", "/etc/passwd"}) {
    EXPECT_EQ(Read(name), exdev) << name;
  }
  // A link to itself is a loop and gives ELOOP, not EXDEV.
  fs::create_symlink("loop", info() / "loop");
  EXPECT_EQ(Read("loop"), "refused " + std::to_string(ELOOP));
}

TEST_F(Beneath, OnlyRegularFilesOpenAndAFifoNeverBlocks) {
  ASSERT_EQ(::mkfifo((info() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", info() / "fifolink");
  // A read-only open of a FIFO with no writer would wait, so the test returning at all shows the
  // open did not block; the FIFO is refused with EINVAL whether named directly or through a link.
  EXPECT_EQ(Read("fifo"), "refused " + std::to_string(EINVAL));
  EXPECT_EQ(Read("fifolink"), "refused " + std::to_string(EINVAL));
  EXPECT_EQ(Read("sub"), "refused " + std::to_string(EISDIR));
  EXPECT_EQ(Read("missing"), "refused " + std::to_string(ENOENT));
  // The same for a path outside any folder.
  EXPECT_FALSE(os::OpenRegular(info() / "fifo").IsOpen());
  EXPECT_TRUE(os::OpenRegular(info() / "hostname").IsOpen());
}

TEST_F(Beneath, TheFolderItselfMayBeALink) {
  // The link to the folder itself is followed: only what is resolved beneath the opened folder is
  // confined.
  fs::create_symlink(info(), scratch_.path() / "infolink");
  const os::Fd viaLink = os::OpenFolder(scratch_.path() / "infolink");
  ASSERT_TRUE(viaLink.IsOpen());
  // The Error argument can be left out, as here.
  const os::Fd fd = os::OpenRegularBeneath(viaLink.Get(), "hostname");
  ASSERT_TRUE(fd.IsOpen());
  EXPECT_EQ(ReadAll(fd.Get()), "host\n");
  os::Error why;
  EXPECT_FALSE(os::OpenFolder(info() / "hostname", &why).IsOpen());
  // A regular file opened as a folder gives ENOTDIR.
  EXPECT_EQ(why.code, ENOTDIR);
}

TEST_F(Beneath, ExistsBeneathResolvesLikeTheOpen) {
  ASSERT_EQ(::mkfifo((info() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("hostname", info() / "same");
  fs::create_symlink("../secret", info() / "outside");
  fs::create_symlink("nowhere", info() / "dangling");
  EXPECT_TRUE(os::ExistsBeneath(folder(), "hostname"));
  EXPECT_TRUE(os::ExistsBeneath(folder(), "same"));
  EXPECT_TRUE(os::ExistsBeneath(folder(), "sub"));
  EXPECT_TRUE(os::ExistsBeneath(folder(), "fifo"));  // any kind counts, and it does not block
  os::Error why;
  EXPECT_FALSE(os::ExistsBeneath(folder(), "outside", &why));
  EXPECT_EQ(why.code, EXDEV);
  // A dangling link gives ENOENT, while "outside" gives EXDEV even though its target exists.
  EXPECT_FALSE(os::ExistsBeneath(folder(), "dangling", &why));
  EXPECT_EQ(why.code, ENOENT);
  EXPECT_FALSE(os::ExistsBeneath(folder(), "missing"));
}

TEST(SkipHole, PassesOverHolesOnly) {
  TempDir dir;
  // The file holds "data", a hole up to 16 MiB and then "tail" at offset kHole, so its size is
  // kHole + 4.
  const fs::path path = dir.Write("sparse", "data");
  constexpr off_t kHole = 16 * 1024 * 1024;
  fs::resize_file(path, kHole);
  {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    std::fseek(file, kHole, SEEK_SET);
    std::fputs("tail", file);
    std::fclose(file);
  }
  const os::Fd fd = os::OpenRegular(path);
  ASSERT_TRUE(fd.IsOpen());
  std::uint64_t position = 0;
  // At offset 0 the data starts right away: the result is true and the position stays 0.
  EXPECT_TRUE(os::SkipHole(fd.Get(), position));
  EXPECT_EQ(position, 0u) << "data where it stands: the position stays";
  // Past the first block, which holds the data.
  constexpr std::uint64_t kPastData = 1024 * 1024;
  position = kPastData;
  EXPECT_TRUE(os::SkipHole(fd.Get(), position));
  EXPECT_GT(position, kPastData);
  // The next data may start before kHole, because the file system tracks data in blocks of its own
  // size.
  EXPECT_LE(position, static_cast<std::uint64_t>(kHole));
  // Whatever the file system's granularity, what lies between is zero bytes.
  std::string between(kHole + 4 - position, 'x');
  ASSERT_EQ(os::ReadSomeAt(fd.Get(), between.data(), between.size(), position), static_cast<ssize_t>(between.size()));
  EXPECT_EQ(between.find_first_not_of('\0'), static_cast<std::size_t>(kHole - position));
  position = kHole + 4;
  EXPECT_FALSE(os::SkipHole(fd.Get(), position)) << "at the end";

  const fs::path trailing = dir.Write("trailing", "x");
  fs::resize_file(trailing, kHole);
  const os::Fd second = os::OpenRegular(trailing);
  position = 4096;
  // Nothing but a hole follows offset 4096, so there is no data to skip to and the result is
  // false.
  EXPECT_FALSE(os::SkipHole(second.Get(), position)) << "the rest is a hole";
}

// Readers at different places of one file share its descriptor: a read at
// an offset must neither use nor move the file's own offset.
TEST(ReadSomeAt, ReadsAtTheOffsetAndLeavesTheFilesOffsetAlone) {
  TempDir dir;
  const os::Fd fd = os::OpenRegular(dir.Write("f", "0123456789abcdef"));
  ASSERT_TRUE(fd.IsOpen());
  // Offset 3 is set here so the later checks can show that reads at an offset leave it alone.
  ASSERT_EQ(::lseek(fd.Get(), 3, SEEK_SET), 3);
  char buffer[8] = {};
  ASSERT_EQ(os::ReadSomeAt(fd.Get(), buffer, 4, 10), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 3);
  EXPECT_EQ(os::ReadSomeAt(fd.Get(), buffer, sizeof buffer, 12), 4) << "short at the end";
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(os::ReadSomeAt(fd.Get(), buffer, sizeof buffer, 16), 0) << "at the end";
  EXPECT_EQ(os::ReadSomeAt(fd.Get(), buffer, sizeof buffer, 1000), 0) << "past the end";
  // An offset of 2^63 does not fit in a signed 64-bit off_t; the result is 0, as at the end of the
  // file, not -1.
  EXPECT_EQ(os::ReadSomeAt(fd.Get(), buffer, sizeof buffer, std::uint64_t{1} << 63), 0)
      << "beyond any offset the system can name";
  EXPECT_EQ(ReadAll(fd.Get()), "3456789abcdef") << "a plain read goes on where the offset was";
  EXPECT_EQ(os::ReadSomeAt(-1, buffer, sizeof buffer, 0), -1);
}

TEST(Duplicate, GivesADescriptorThatOutlivesTheOriginal) {
  TempDir dir;
  os::Fd original = os::OpenRegular(dir.Write("f", "shared text"));
  ASSERT_TRUE(original.IsOpen());
  os::Fd copy = os::Duplicate(original);
  ASSERT_TRUE(copy.IsOpen());
  EXPECT_NE(copy.Get(), original.Get());
  // The duplicate has its own descriptor number, with close-on-exec set.
  EXPECT_NE(::fcntl(copy.Get(), F_GETFD) & FD_CLOEXEC, 0) << "no descriptor leaks into a started program";
  ASSERT_TRUE(original.Close());
  char buffer[16] = {};
  ASSERT_EQ(os::ReadSomeAt(copy.Get(), buffer, sizeof buffer, 7), 4);
  EXPECT_EQ(std::string(buffer, 4), "text");
  // The copy shares one file offset with the original, and no plain read has moved it yet, so
  // ReadAll starts at 0.
  EXPECT_EQ(ReadAll(copy.Get()), "shared text");
  // Closing the copy leaves a second copy usable too.
  os::Fd second = os::Duplicate(copy);
  ASSERT_TRUE(second.IsOpen());
  ASSERT_TRUE(copy.Close());
  EXPECT_EQ(os::ReadSomeAt(second.Get(), buffer, sizeof buffer, 0), 11);

  // A default Fd is closed, and duplicating it gives a closed one.
  EXPECT_FALSE(os::Duplicate(os::Fd()).IsOpen()) << "a closed descriptor gives a closed one";
}

// A link swapped between an inside and an outside target while it is being
// opened: whichever state the open meets, it never reads the outside file.
TEST_F(Beneath, ASwappedLinkIsNeverFollowedOutside) {
  fs::create_symlink("hostname", info() / "inside");
  fs::create_symlink("../secret", info() / "outside");
  fs::create_symlink("hostname", info() / "swapped");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string inside = (info() / "inside").string();
    const std::string outside = (info() / "outside").string();
    const std::string tmpInside = (info() / "tmp_inside").string();
    const std::string tmpOutside = (info() / "tmp_outside").string();
    const std::string swapped = (info() / "swapped").string();
    // Each pass creates a link with the other target under a temporary name and renames it over
    // "swapped". The rename replaces the name in one step, so "swapped" always exists and points
    // either inside or outside. If the rename fails, the temporary link is removed so the next
    // symlink call can succeed.
    for (bool out = true; !stop.load(); out = !out) {
      // Fresh copies of either link, renamed over the one being opened.
      const std::string& tmp = out ? tmpOutside : tmpInside;
      if (::symlink(out ? "../secret" : "hostname", tmp.c_str()) != 0) continue;
      if (::rename(tmp.c_str(), swapped.c_str()) != 0) ::unlink(tmp.c_str());
    }
  });
  int inside = 0;
  int refused = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string text = Read("swapped");
    // The hard rule: a read may give the inside file or a refusal, but never the secret.
    ASSERT_NE(text, "SECRET\n");
    if (text == "host\n") {
      ++inside;
    } else {
      ++refused;
    }
  }
  // Set before the join, or the swapper would loop forever.
  stop = true;
  swapper.join();
  EXPECT_EQ(inside + refused, 5000);
}

}  // namespace
}  // namespace dornaset
