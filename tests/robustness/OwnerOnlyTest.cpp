// The inventory is private to the user who runs the job, even with a umask
// that lets everyone read new files: the plain file, the job's temporary
// folder and the data files are owner-only, and the plain file never
// outlives the run, however the run ends.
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
using test::TempDir;

const fs::path kSample = fs::path(DORNASET_SAMPLES_DIR) / "centos79_hp_dl180g6";

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(before_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

enum class Stop { kNone, kNaming, kEncrypting };

// The real hardware manager, watched at the moment its plain file is
// complete, and made to throw there when asked.
class WatchedManager : public CHWInfoManager {
 public:
  WatchedManager(const fs::path& linux, const fs::path& output, InventoryRecord* record, Stop stop)
      : CHWInfoManager(linux, output, record), stop_(stop) {}

  std::string MakeFileName() override {
    if (stop_ == Stop::kNaming) {
      // Named after it was written: the plain file is the one entry there.
      const std::vector<std::string> entries = test::Entries(fs::temp_directory_path());
      plainExisted = entries.size() == 1;
      if (plainExisted) plainMode = test::Mode(fs::temp_directory_path() / entries[0]);
      throw std::runtime_error("stopped while naming");
    }
    return CHWInfoManager::MakeFileName();
  }

  bool EncryptAndRemove(const fs::path& source, const fs::path& target) override {
    plainMode = test::Mode(source);
    plainExisted = fs::exists(source);
    if (stop_ == Stop::kEncrypting) throw std::runtime_error("stopped while encrypting");
    return CHWInfoManager::EncryptAndRemove(source, target);
  }

  unsigned plainMode = 0;
  bool plainExisted = false;

 private:
  Stop stop_;
};

TEST(OwnerOnly, ThePlainFileIsOwnerOnlyAndGoneAfterTheRunHoweverItEnds) {
  const ScopedUmask permissive(0);
  for (const Stop stop : {Stop::kNone, Stop::kNaming, Stop::kEncrypting}) {
    SCOPED_TRACE(static_cast<int>(stop));
    TempDir dir;
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directory(tmp);
    test::ScopedEnvironment env;
    env.Set("TMPDIR", tmp.string());
    InventoryRecord record;
    WatchedManager manager(kSample, dir.path(), &record, stop);

    testing::internal::CaptureStdout();
    bool made = false;
    bool thrown = false;
    try {
      made = manager.Run();
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(manager.plainExisted);
    EXPECT_EQ(thrown, stop != Stop::kNone);
    EXPECT_EQ(made, stop == Stop::kNone);
    EXPECT_EQ(manager.plainMode, 0600u);
    EXPECT_TRUE(test::Entries(tmp).empty()) << test::Entries(tmp).front();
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
