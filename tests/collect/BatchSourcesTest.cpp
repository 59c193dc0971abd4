/*
 * Tests how a batch folder becomes a list of jobs and how a .tar.gz job is unpacked. MakeArchive
 * builds real gzip archives with the system tar, so ListBatchSources meets genuine archives beside
 * plain folders, hidden entries and files that only look like archives. An UnpackedArchive holds
 * its temporary folder for its whole lifetime, and the second test checks that the folder is gone
 * once the object is destroyed.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "collect/BatchSources.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace dornaset::collect {
namespace {

namespace fs = boost::filesystem;
using test::TempDir;

void MakeArchive(const fs::path& archive, const fs::path& parent, const std::string& folder) {
  const test::ProcessResult tar =
      test::RunProcess({"/bin/tar", "-czf", archive.string(), "-C", parent.string(), folder});
  // A failed ASSERT ends only this helper; the calling test goes on without the archive.
  ASSERT_EQ(tar.exitCode, 0) << tar.err;
}

TEST(BatchSources, FoldersAndArchivesAreJobsAndAFolderWinsOverItsArchive) {
  TempDir dir;
  const fs::path parent = dir.path() / "batch";
  fs::create_directories(parent / "alpha");
  fs::create_directories(parent / "both");
  fs::create_directories(parent / ".hidden");
  dir.Write("src/linux-info/hostname", "h\n");
  MakeArchive(parent / "both.tar.gz", dir.path() / "src", "linux-info");
  MakeArchive(parent / "beta.tar.gz", dir.path() / "src", "linux-info");
  dir.Write("batch/notes.txt", "not a job");
  dir.Write("batch/.tar.gz", "no name");
  dir.Write("batch/gamma.tar", "not gzip");

  // Hidden folders, non-archive files, an archive with an empty base name and a plain .tar are all
  // ignored. The rest are listed in name order, and both.tar.gz is reported as skipped because the
  // folder named both is used instead.
  const BatchListing listing = ListBatchSources(parent);
  ASSERT_EQ(listing.sources.size(), 3u);
  EXPECT_EQ(listing.sources[0].name, "alpha");
  EXPECT_FALSE(listing.sources[0].archive);
  EXPECT_EQ(listing.sources[1].name, "beta");
  EXPECT_TRUE(listing.sources[1].archive);
  EXPECT_EQ(listing.sources[1].path, parent / "beta.tar.gz");
  EXPECT_EQ(listing.sources[2].name, "both");
  EXPECT_FALSE(listing.sources[2].archive);
  EXPECT_EQ(listing.skippedArchives, std::vector<fs::path>{parent / "both.tar.gz"});
}

TEST(BatchSources, AnArchiveIsReadIntoATemporaryFolderRemovedAfterwards) {
  TempDir dir;
  dir.Write("src/linux-info/hostname", "h\n");
  MakeArchive(dir.path() / "web01.tar.gz", dir.path() / "src", "linux-info");
  dir.Write("evil.tar.gz", "not gzip at all");
  fs::path folder;
  {
    // The braces end the object's life, so the check after them sees what its destructor did.
    const UnpackedArchive unpacked({"web01", dir.path() / "web01.tar.gz", true});
    ASSERT_TRUE(unpacked.ok()) << unpacked.result().reason;
    folder = unpacked.folder();
    EXPECT_EQ(folder.filename(), "web01");
    EXPECT_EQ(test::ReadFileBytes(folder / "hostname"), "h\n");
  }
  // The folder's parent, the temporary folder itself, must be removed, not just the job folder.
  EXPECT_FALSE(fs::exists(folder.parent_path()));

  const UnpackedArchive broken({"evil", dir.path() / "evil.tar.gz", true});
  EXPECT_FALSE(broken.ok());
  // Data that is not gzip at all is reported as a cut-off archive, and no folder is left behind.
  EXPECT_EQ(broken.result().failure, ExtractFailure::kCutOff);
  EXPECT_FALSE(fs::exists(broken.folder()));
}

}  // namespace
}  // namespace dornaset::collect
