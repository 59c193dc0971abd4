// The inventory is private to the user who runs the job, even with a umask
// that lets everyone read new files: the encrypted file while it is written,
// the job's temporary folder and the data files are owner-only, no plain
// inventory is ever written to a disk, and nothing incomplete outlives the
// run, however the run ends.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include "hardware/CHWInfoManager.h"
#include "robustness/JobRun.h"
#include "robustness/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::ScopedUmask;
using test::TempDir;

const fs::path kSample = fs::path(DORNASET_SAMPLES_DIR) / "centos79_hp_dl180g6";

enum class Stop { kNone, kWriting, kNaming };

// The real hardware manager, watched while its file is written and when it
// is named, and made to throw there when asked.
class WatchedManager : public CHWInfoManager {
 public:
  WatchedManager(const fs::path& linux, const fs::path& output, InventoryRecord* record, Stop stop)
      : CHWInfoManager(linux, output, record), stop_(stop) {}

  bool Write(ByteSink& sink) override {
    const bool written = CHWInfoManager::Write(sink);
    temporaryDuringWrite = test::Entries(fs::temp_directory_path());
    if (stop_ == Stop::kWriting) throw std::runtime_error("stopped while writing");
    return written;
  }

  std::string MakeFileName() override {
    // Named after it was written: the encrypted file waits under a name of its own.
    outputWhenNaming = test::Entries(outputFolder_);
    if (outputWhenNaming.size() == 1) pendingMode = test::Mode(outputFolder_ / outputWhenNaming[0]);
    if (stop_ == Stop::kNaming) throw std::runtime_error("stopped while naming");
    return CHWInfoManager::MakeFileName();
  }

  std::vector<std::string> temporaryDuringWrite;
  std::vector<std::string> outputWhenNaming;
  unsigned pendingMode = 0;

 private:
  Stop stop_;
};

// No plain inventory touches a disk: the temporary directory stays empty, and
// the only file before naming is the encrypted one in the output folder, owner-only
// under a name that no one takes for a data file; it is gone however the run ends.
TEST(OwnerOnly, NoPlainFileAndTheEncryptedTemporaryFileIsOwnerOnlyAndGoneHoweverTheRunEnds) {
  const ScopedUmask permissive(0);
  for (const Stop stop : {Stop::kNone, Stop::kWriting, Stop::kNaming}) {
    SCOPED_TRACE(static_cast<int>(stop));
    TempDir dir;
    const fs::path tmp = dir.path() / "tmp";
    const fs::path output = dir.path() / "out";
    fs::create_directory(tmp);
    fs::create_directory(output);
    test::ScopedEnvironment env;
    env.Set("TMPDIR", tmp.string());
    InventoryRecord record;
    WatchedManager manager(kSample, output, &record, stop);

    testing::internal::CaptureStdout();
    bool made = false;
    bool thrown = false;
    try {
      made = manager.Run();
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(thrown, stop != Stop::kNone);
    EXPECT_EQ(made, stop == Stop::kNone);
    EXPECT_TRUE(manager.temporaryDuringWrite.empty());
    if (stop != Stop::kWriting) {
      ASSERT_EQ(manager.outputWhenNaming.size(), 1u);
      EXPECT_EQ(manager.outputWhenNaming[0].rfind(".incomplete-encrypted-", 0), 0u) << manager.outputWhenNaming[0];
      EXPECT_EQ(manager.pendingMode, 0600u);
    }
    EXPECT_TRUE(test::Entries(tmp).empty());
    const std::vector<std::string> left = test::Entries(output);
    if (stop == Stop::kNone) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0], manager.FileName());
      EXPECT_EQ(test::Mode(output / left[0]), 0600u);
    } else {
      EXPECT_TRUE(left.empty()) << left.front();
    }
  }
}

TEST(OwnerOnly, TheJobsFolderAndDataFilesAreOwnerOnlyUnderAPermissiveUmask) {
  TempDir dir;
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directory(tmp);
  // Nothing listens on port 1: the upload fails, the job's folder stays.
  const fs::path config = dir.Write("Config.ini", "127.0.0.1\n1\n");
  const fs::path output = dir.path() / "out";
  fs::create_directory(output);
  test::CliSetup setup;
  setup.env = {"TMPDIR=" + tmp.string()};
  setup.permissiveUmask = true;

  const test::ProcessResult withConfig =
      test::RunCli({"run", "--linux-info", kSample.string(), "--config", config.string()}, setup);
  EXPECT_EQ(withConfig.exitCode, 1) << withConfig.out << withConfig.err;
  const std::vector<std::string> left = test::Entries(tmp);
  ASSERT_EQ(left.size(), 1u);
  const fs::path jobFolder = tmp / left[0];
  EXPECT_EQ(left[0].rfind("kz-transer", 0), 0u);
  EXPECT_EQ(test::Mode(jobFolder), 0700u);

  const test::ProcessResult local =
      test::RunCli({"run", "--linux-info", kSample.string(), "--output", output.string()}, setup);
  EXPECT_EQ(local.exitCode, 0) << local.out << local.err;

  for (const fs::path& folder : {jobFolder, output}) {
    const std::vector<fs::path> files = test::DataFiles(folder);
    EXPECT_EQ(files.size(), 2u) << folder;
    for (const fs::path& file : files) EXPECT_EQ(test::Mode(file), 0600u) << file;
  }
  EXPECT_EQ(test::Entries(tmp), left);
}

}  // namespace
}  // namespace dornaset
