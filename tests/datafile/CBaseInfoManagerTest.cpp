#include "datafile/CBaseInfoManager.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "common/Clock.h"
#include "datafile/DataFileError.h"
#include "datafile/Encryption.h"
#include "datafile/OwnerOnlyFile.h"
#include "datafile/TestBytes.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::CountingBytes;
using test::ReadFileBytes;
using test::ScopedClock;
using test::TempDir;

// 2021-03-04 05:06:07 in Tokyo.
constexpr long long kPinnedTime = 1614801967;

// Points the system temporary directory (TMPDIR) somewhere else for the life
// of the object, so a test can see every file a run leaves there.
class ScopedTempDirectory {
 public:
  explicit ScopedTempDirectory(const fs::path& path) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    hadOld_ = std::getenv("TMPDIR") != nullptr;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTempDirectory() {
    if (hadOld_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTempDirectory(const ScopedTempDirectory&) = delete;
  ScopedTempDirectory& operator=(const ScopedTempDirectory&) = delete;

 private:
  bool hadOld_ = false;
  std::string old_;
};

enum class WriteOutcome { kComplete, kNothingCreated, kPartialThenFalse, kThrows };

// A manager whose collection is a fixed payload and whose Write can be made
// to fail in each way a real writer can.
class PayloadManager : public CBaseInfoManager {
 public:
  PayloadManager(fs::path output, std::int32_t typeCode, std::string payload,
                 WriteOutcome outcome = WriteOutcome::kComplete)
      : CBaseInfoManager("/nonexistent-linux-folder", std::move(output), &record_),
        typeCode_(typeCode),
        payload_(std::move(payload)),
        outcome_(outcome) {}

  void Collect() override {
    ++collected;
    header_.collectStartTime = Now();
    header_.collectEndTime = Now();
  }

  bool Write(const fs::path& path) override {
    writtenTo = path;
    if (outcome_ == WriteOutcome::kNothingCreated) return false;
    OwnerOnlyFile file(path);
    file.WriteAll(payload_.data(), outcome_ == WriteOutcome::kComplete ? payload_.size() : payload_.size() / 2);
    const bool closed = file.Close();
    if (outcome_ == WriteOutcome::kThrows) throw std::runtime_error("writer broke");
    return closed && outcome_ == WriteOutcome::kComplete;
  }

  std::int32_t TypeCode() const override { return typeCode_; }

  int collected = 0;
  fs::path writtenTo;

 private:
  InventoryRecord record_;
  std::int32_t typeCode_;
  std::string payload_;
  WriteOutcome outcome_;
};

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsUniqueModelName(const std::string& name) {
  if (name.size() != 19) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool dash = i % 5 == 4;
    if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

struct Fixture {
  TempDir root;
  fs::path temp = root.path() / "tmp";
  fs::path output = root.path() / "out";
  Fixture() {
    fs::create_directory(temp);
    fs::create_directory(output);
  }
};

bool RunQuietly(CBaseInfoManager& manager) {
  testing::internal::CaptureStdout();
  bool ok = false;
  try {
    ok = manager.Run();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  testing::internal::GetCapturedStdout();
  return ok;
}

TEST(CBaseInfoManager, MakeFileNameFromTypeCodeAndTimeOfNaming) {
  ScopedClock clock(kPinnedTime);
  EXPECT_EQ(PayloadManager("/out", 12, "").MakeFileName(), "KZ-0-1220210304050607.dat");
  EXPECT_EQ(PayloadManager("/out", 1, "").MakeFileName(), "KZ-0-0120210304050607.dat");
  test::ScopedTimeZone utc("UTC");
  EXPECT_EQ(PayloadManager("/out", 1, "").MakeFileName(), "KZ-0-0120210303200607.dat");
}

TEST(CBaseInfoManager, RunPlacesTheEncryptedFileAndLeavesNoPlainFile) {
  Fixture f;
  ScopedTempDirectory tmp(f.temp);
  ScopedClock clock(kPinnedTime);
  const std::string payload = CountingBytes(2345);
  for (const auto& [typeCode, name] :
       {std::pair{12, "KZ-0-1220210304050607.dat"}, std::pair{1, "KZ-0-0120210304050607.dat"}}) {
    PayloadManager manager(f.output, typeCode, payload);
    EXPECT_TRUE(manager.FileName().empty());
    ASSERT_TRUE(RunQuietly(manager)) << typeCode;
    EXPECT_EQ(manager.collected, 1);
    EXPECT_EQ(manager.FileName(), name);
    EXPECT_EQ(manager.writtenTo.parent_path(), f.temp);
    EXPECT_TRUE(IsUniqueModelName(manager.writtenTo.filename().string())) << manager.writtenTo;

    const fs::path target = f.output / name;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0) << target;
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(DecryptDataFile(ReadFileBytes(target)), payload);
    EXPECT_TRUE(Entries(f.temp).empty());
  }
  EXPECT_EQ(Entries(f.output), (std::vector<std::string>{"KZ-0-0120210304050607.dat", "KZ-0-1220210304050607.dat"}));
}

TEST(CBaseInfoManager, FailedRunsLeaveNeitherPlainNorPartialFile) {
  struct Case {
    const char* name;
    WriteOutcome outcome;
    bool outputExists;
  };
  const std::vector<Case> cases = {
      {"temporary file not created", WriteOutcome::kNothingCreated, true},
      {"temporary file incomplete", WriteOutcome::kPartialThenFalse, true},
      {"output folder missing", WriteOutcome::kComplete, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    ScopedTempDirectory tmp(f.temp);
    if (!c.outputExists) fs::remove(f.output);
    PayloadManager manager(f.output, 1, "payload", c.outcome);
    EXPECT_FALSE(RunQuietly(manager)) << c.name;
    EXPECT_TRUE(Entries(f.temp).empty()) << c.name;
    EXPECT_EQ(fs::exists(f.output), c.outputExists) << c.name;
    if (c.outputExists) {
      EXPECT_TRUE(Entries(f.output).empty()) << c.name;
    }
  }
}

TEST(CBaseInfoManager, ExceptionsReachTheCallerAndThePlainFileStillGoes) {
  Fixture f;
  {
    ScopedTempDirectory tmp(f.temp);
    PayloadManager manager(f.output, 12, "payload", WriteOutcome::kThrows);
    EXPECT_THROW(RunQuietly(manager), std::runtime_error);
    EXPECT_FALSE(manager.writtenTo.empty());
    EXPECT_TRUE(Entries(f.temp).empty());
    EXPECT_TRUE(Entries(f.output).empty());
  }
  {
    ScopedTempDirectory tmp(f.root.path() / "no-such-temp");
    PayloadManager manager(f.output, 12, "payload");
    EXPECT_THROW(RunQuietly(manager), fs::filesystem_error);
    EXPECT_TRUE(Entries(f.output).empty());
  }
}

// The plain file fits under the limit, its encryption (8 bytes more) does not:
// the half-written data file must not stay in the output folder.
TEST(CBaseInfoManager, EncryptionCutShortFailsTheRun) {
  Fixture f;
  ScopedTempDirectory tmp(f.temp);
  PayloadManager manager(f.output, 1, CountingBytes(4000));
  testing::internal::CaptureStdout();
  const int status = test::RunWithFileSizeLimit(4000, [&] { return manager.Run(); });
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_NE(trace.find("Error, 174Error, 184"), std::string::npos) << trace;
  EXPECT_TRUE(Entries(f.temp).empty());
  EXPECT_TRUE(Entries(f.output).empty());
}

TEST(CBaseInfoManager, PlainFileCutShortFailsTheRun) {
  Fixture f;
  ScopedTempDirectory tmp(f.temp);
  PayloadManager manager(f.output, 1, CountingBytes(5000));
  EXPECT_EQ(test::RunWithFileSizeLimit(4096, [&] { return manager.Run(); }), 1);
  EXPECT_TRUE(Entries(f.temp).empty());
  EXPECT_TRUE(Entries(f.output).empty());
}

TEST(CBaseInfoManager, EncryptAndRemoveRemovesTheSourceEitherWay) {
  Fixture f;
  PayloadManager manager(f.output, 1, "");
  const fs::path source = f.root.Write("plain", "abc");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(manager.EncryptAndRemove(source, f.output / "a.dat"));
  EXPECT_FALSE(fs::exists(source));
  f.root.Write("plain", "abc");
  EXPECT_FALSE(manager.EncryptAndRemove(source, f.root.path() / "missing" / "b.dat"));
  EXPECT_FALSE(fs::exists(source));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Entries(f.output), std::vector<std::string>{"a.dat"});
}

}  // namespace
}  // namespace dornaset
