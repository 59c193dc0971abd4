/*
 * Tests the file that holds encrypted output while it is being written. It is created on the first
 * write as a hidden temporary file with mode 0600. Commit renames it to its final name in the same
 * folder and moves past names that are already taken. If the file is never committed, or any step
 * fails, it is removed, and FailureReason reports the failing call, the path and the system's
 * error text.
 */
#include "datafile/PendingDataFile.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datafile/TestBytes.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::CountingBytes;
using test::Mode;
using test::ReadFileBytes;
using test::ScopedUmask;
using test::TempDir;

// Sorted, so comparisons do not depend on the directory's iteration order; hidden names such as
// the temporary file are listed too.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PendingDataFile, WholeFileGetsItsNameOnlyAtCommit) {
  // With umask 0 nothing is masked away, so a mode of 0600 can only come from how the file itself
  // is created.
  const ScopedUmask permissive(0);
  TempDir dir;
  PendingDataFile file(dir.path());
  EXPECT_TRUE(Entries(dir.path()).empty()) << "created before the first write";

  const std::string bytes = CountingBytes(100000);
  // Two writes of 60000 and 40000 bytes must append in order; the check after the commit compares
  // all 100000 bytes.
  ASSERT_TRUE(file.Write(bytes.data(), 60000));
  ASSERT_TRUE(file.Write(bytes.data() + 60000, 40000));
  const std::string temporary = file.TemporaryName();
  // rfind with position 0 is a starts-with test, and the size check allows exactly six characters
  // after the prefix.
  EXPECT_EQ(temporary.rfind(".incomplete-encrypted-", 0), 0u) << temporary;
  EXPECT_EQ(temporary.size(), std::string(".incomplete-encrypted-").size() + 6);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{temporary});
  EXPECT_EQ(Mode(dir.path() / temporary), 0600u);

  // After a successful commit the temporary name and the failure reason are both cleared.
  ASSERT_TRUE(file.Commit("KZ-0-1220210304050607.dat")) << file.FailureReason();
  EXPECT_EQ(file.Name(), "KZ-0-1220210304050607.dat");
  EXPECT_TRUE(file.TemporaryName().empty());
  EXPECT_TRUE(file.FailureReason().empty());
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"KZ-0-1220210304050607.dat"});
  EXPECT_EQ(Mode(dir.path() / file.Name()), 0600u);
  EXPECT_TRUE(ReadFileBytes(dir.path() / file.Name()) == bytes);
  EXPECT_FALSE(file.Write("x", 1)) << "written after its commit";
}

TEST(PendingDataFile, AFileThatIsNotCommittedGoes) {
  TempDir dir;
  {
    PendingDataFile file(dir.path());
    ASSERT_TRUE(file.Write("cipher", 6));
    EXPECT_EQ(Entries(dir.path()).size(), 1u);
  }
  EXPECT_TRUE(Entries(dir.path()).empty());
}

// Names already taken (by another job of the same second, an older file, or
// anything else that stands there, a dangling link included) are never
// replaced: the file takes the next free second, carried over as a clock would.
TEST(PendingDataFile, ATakenNameMovesOnToTheNextFreeSecond) {
  const test::ScopedTimeZone tokyo("Asia/Tokyo");
  TempDir dir;
  dir.Write("KZ-0-0120211231235958.dat", "first");
  dir.Write("KZ-0-0120211231235959.dat", "second");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "KZ-0-0120220101000000.dat");
  fs::create_directory(dir.path() / "KZ-0-0120220101000001.dat");

  // Trace: the requested second and the one after it are taken by files. Rolling over, the next
  // two are taken by a dangling link and a folder, so the fifth candidate, ending in 000002, is
  // used.
  PendingDataFile file(dir.path());
  ASSERT_TRUE(file.Write("third", 5));
  ASSERT_TRUE(file.Commit("KZ-0-0120211231235958.dat")) << file.FailureReason();
  EXPECT_EQ(file.Name(), "KZ-0-0120220101000002.dat");
  EXPECT_EQ(ReadFileBytes(dir.path() / "KZ-0-0120211231235958.dat"), "first");
  EXPECT_EQ(ReadFileBytes(dir.path() / "KZ-0-0120211231235959.dat"), "second");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "KZ-0-0120220101000000.dat"));
  // The dangling link was neither followed nor written through.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_EQ(ReadFileBytes(dir.path() / "KZ-0-0120220101000002.dat"), "third");
  // Five entries: the four that were already there plus the committed file.
  EXPECT_EQ(Entries(dir.path()).size(), 5u);
}

TEST(PendingDataFile, FailuresSayWhyAndLeaveNothing) {
  TempDir dir;
  {
    // Write fails at open because the folder is missing; Commit fails afterwards too.
    PendingDataFile file(dir.path() / "missing");
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_EQ(file.FailureReason(), "open(" + (dir.path() / "missing").string() + "): No such file or directory");
    EXPECT_FALSE(file.Commit("KZ-0-0120210304050607.dat"));
  }
  {
    const fs::path notAFolder = dir.Write("file", "x");
    PendingDataFile file(notAFolder);
    // Commit with no write before it still has to open the file, so the failure shows at open.
    EXPECT_FALSE(file.Commit("KZ-0-0120210304050607.dat"));
    EXPECT_EQ(file.FailureReason(), "open(" + notAFolder.string() + "): Not a directory");
  }
  {
    // A name no rename can give: the file goes, the reason names the call.
    const fs::path output = dir.path() / "out";
    fs::create_directory(output);
    PendingDataFile file(output);
    ASSERT_TRUE(file.Write("x", 1));
    // The rename target is inside a subfolder that does not exist, so renameat2 fails and the
    // temporary file is removed.
    EXPECT_FALSE(file.Commit("sub/KZ-0-0120210304050607.dat"));
    EXPECT_EQ(file.FailureReason().rfind("renameat2(", 0), 0u) << file.FailureReason();
    EXPECT_NE(file.FailureReason().find("No such file or directory"), std::string::npos) << file.FailureReason();
    EXPECT_TRUE(Entries(output).empty());
  }
}

// A disk that takes only so many bytes: the write that does not fit fails
// with the system's reason, and the temporary file is gone right away.
TEST(PendingDataFile, AFileSizeLimitFailsTheWriteAndRemovesTheFile) {
  TempDir dir;
  const fs::path reasonFile = dir.path() / "reason";
  const fs::path output = dir.path() / "out";
  fs::create_directory(output);
  // With a 5000-byte limit, the first 4000 bytes fit, but a second write would bring the file to
  // 8000. That write fails with EFBIG.
  const int status = test::RunWithFileSizeLimit(5000, [&] {
    PendingDataFile file(output);
    const std::string bytes = CountingBytes(4000);
    const bool first = file.Write(bytes.data(), bytes.size());
    const bool second = file.Write(bytes.data(), bytes.size());
    const bool gone = Entries(output).empty();
    // The child can only pass back its exit status, so the reason travels through a file. It is
    // short enough to fit under the same limit.
    dir.Write("reason", file.FailureReason());
    return first && !second && gone;
  });
  EXPECT_EQ(status, 0);
  // The reason names the temporary path, not the final one, because the failure happened before
  // any commit.
  EXPECT_EQ(ReadFileBytes(reasonFile).rfind("write(" + output.string() + "/.incomplete-encrypted-", 0), 0u)
      << ReadFileBytes(reasonFile);
  EXPECT_NE(ReadFileBytes(reasonFile).find("): File too large"), std::string::npos) << ReadFileBytes(reasonFile);
  EXPECT_TRUE(Entries(output).empty());
}

}  // namespace
}  // namespace dornaset
