#include "datafile/CBaseInfoManager.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "common/Clock.h"
#include "datafile/DataFileError.h"
#include "datafile/Encryption.h"
#include "datafile/FailingSink.h"
#include "datafile/TestBytes.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::CountingBytes;
using test::FailingSink;
using test::ReadFileBytes;
using test::ScopedClock;
using test::TempDir;

// 2021-03-04 05:06:07 in Tokyo.
constexpr long long kPinnedTime = 1614801967;

constexpr char kSuccessTrace[] =
    "A hash object has been created. \n"
    "The password has been added to the hash. \n"
    "An encryption key is derived from the password hash. \n"
    "Memory has been allocated for the buffer. \n";

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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

enum class WriteOutcome { kComplete, kWriterStops, kThrows };

// A manager whose collection is a fixed payload, written in pieces of 1000
// bytes, and whose Write can be made to fail in each way a real writer can:
// it gives up, it throws, or the sink under it refuses its `failAt`-th write.
class PayloadManager : public CBaseInfoManager {
 public:
  PayloadManager(fs::path output, std::int32_t typeCode, std::string payload,
                 WriteOutcome outcome = WriteOutcome::kComplete, int failAt = 0)
      : CBaseInfoManager("/nonexistent-linux-folder", std::move(output), &record_),
        typeCode_(typeCode),
        payload_(std::move(payload)),
        outcome_(outcome),
        failAt_(failAt) {}

  void Collect() override {
    ++collected;
    header_.collectStartTime = Now();
    header_.collectEndTime = Now();
  }

  bool Write(ByteSink& sink) override {
    FailingSink failing(failAt_, &sink);
    const std::size_t end = outcome_ == WriteOutcome::kComplete ? payload_.size() : payload_.size() / 2;
    for (std::size_t at = 0; at < end; at += 1000) {
      if (!failing.Write(payload_.data() + at, std::min<std::size_t>(1000, end - at))) return false;
    }
    outputDuringWrite = Entries(outputFolder_);
    if (outcome_ == WriteOutcome::kThrows) throw std::runtime_error("writer broke");
    return outcome_ == WriteOutcome::kComplete;
  }

  std::int32_t TypeCode() const override { return typeCode_; }
  bool EncryptsAlongside() const override { return alongside; }

  bool alongside = false;  // enciphered on another thread while written
  int collected = 0;
  std::vector<std::string> outputDuringWrite;

 private:
  InventoryRecord record_;
  std::int32_t typeCode_;
  std::string payload_;
  WriteOutcome outcome_;
  int failAt_;
};

struct Fixture {
  TempDir root;
  fs::path temp = root.path() / "tmp";
  fs::path output = root.path() / "out";
  Fixture() {
    fs::create_directory(temp);
    fs::create_directory(output);
  }
};

struct Ran {
  bool ok = false;
  std::string trace;
};

Ran RunCapturing(CBaseInfoManager& manager) {
  testing::internal::CaptureStdout();
  Ran ran;
  try {
    ran.ok = manager.Run();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  ran.trace = testing::internal::GetCapturedStdout();
  return ran;
}

TEST(CBaseInfoManager, MakeFileNameFromTypeCodeAndTimeOfNaming) {
  ScopedClock clock(kPinnedTime);
  EXPECT_EQ(PayloadManager("/out", 12, "").MakeFileName(), "KZ-0-1220210304050607.dat");
  EXPECT_EQ(PayloadManager("/out", 1, "").MakeFileName(), "KZ-0-0120210304050607.dat");
  test::ScopedTimeZone utc("UTC");
  EXPECT_EQ(PayloadManager("/out", 1, "").MakeFileName(), "KZ-0-0120210303200607.dat");
}

// The plain bytes go nowhere but through the encryption: while they are
// written the output folder holds one encrypted temporary file whose name is
// no data file's, and the temporary directory holds nothing at all.
// Whether the file is enciphered on the writer's thread or on another one
// while the writer goes on, a run ends the same way.
class CBaseInfoManagerRun : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(EncryptedAlongside, CBaseInfoManagerRun, testing::Bool());

TEST_P(CBaseInfoManagerRun, PlacesTheEncryptedFileAndNothingElse) {
  Fixture f;
  ScopedTempDirectory tmp(f.temp);
  ScopedClock clock(kPinnedTime);
  const std::string payload = CountingBytes(234567);
  for (const auto& [typeCode, name] :
       {std::pair{12, "KZ-0-1220210304050607.dat"}, std::pair{1, "KZ-0-0120210304050607.dat"}}) {
    PayloadManager manager(f.output, typeCode, payload);
    manager.alongside = GetParam();
    EXPECT_TRUE(manager.FileName().empty());
    const Ran ran = RunCapturing(manager);
    ASSERT_TRUE(ran.ok) << typeCode << " " << manager.FailureReason();
    EXPECT_EQ(ran.trace, kSuccessTrace);
    EXPECT_EQ(manager.collected, 1);
    EXPECT_EQ(manager.FileName(), name);
    EXPECT_TRUE(manager.TakenFileName().empty());
    EXPECT_TRUE(manager.FailureReason().empty());
    ASSERT_EQ(manager.outputDuringWrite.size(), typeCode == 12 ? 1u : 2u);
    // A dot sorts before "KZ": the temporary file comes first.
    const std::string& pending = manager.outputDuringWrite[0];
    EXPECT_EQ(pending.rfind(".incomplete-encrypted-", 0), 0u) << pending;

    const fs::path target = f.output / name;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0) << target;
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(DecryptDataFile(ReadFileBytes(target)) == payload);
    EXPECT_TRUE(Entries(f.temp).empty());
  }
  EXPECT_EQ(Entries(f.output), (std::vector<std::string>{"KZ-0-0120210304050607.dat", "KZ-0-1220210304050607.dat"}));
}

// However the writing fails, no file stands under a data-file name afterwards
// and the encrypted temporary file is gone too; the manager says why.
TEST_P(CBaseInfoManagerRun, FailuresLeaveNothingAndSayWhy) {
  struct Case {
    const char* name;
    WriteOutcome outcome;
    int failAt;
    bool outputExists;
    std::string reason;  // the start of FailureReason()
    const char* traceEnd;
  };
  Fixture f;
  const std::vector<Case> cases = {
      {"the sink refuses the first write", WriteOutcome::kComplete, 1, true, "the KZ20 writer stopped", ""},
      {"the sink refuses the second write", WriteOutcome::kComplete, 2, true, "the KZ20 writer stopped", ""},
      {"the sink refuses the 200th write", WriteOutcome::kComplete, 200, true, "the KZ20 writer stopped", ""},
      {"the writer gives up half way", WriteOutcome::kWriterStops, 0, true, "the KZ20 writer stopped", ""},
      {"output folder missing", WriteOutcome::kComplete, 0, false,
       "open(" + f.output.string() + "): No such file or directory", "Error, 174Error, 184"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(f.output);
    if (c.outputExists) fs::create_directory(f.output);
    ScopedTempDirectory tmp(f.temp);
    PayloadManager manager(f.output, 1, CountingBytes(300000), c.outcome, c.failAt);
    manager.alongside = GetParam();
    const Ran ran = RunCapturing(manager);
    EXPECT_FALSE(ran.ok);
    EXPECT_EQ(ran.trace, std::string(kSuccessTrace) + c.traceEnd);
    EXPECT_TRUE(manager.FileName().empty());
    EXPECT_EQ(manager.FailureReason().rfind(c.reason, 0), 0u) << manager.FailureReason();
    EXPECT_TRUE(Entries(f.temp).empty());
    EXPECT_EQ(fs::exists(f.output), c.outputExists);
    if (c.outputExists) {
      EXPECT_TRUE(Entries(f.output).empty());
    }
  }
}

TEST_P(CBaseInfoManagerRun, ExceptionsReachTheCallerAndTheTemporaryFileStillGoes) {
  Fixture f;
  PayloadManager manager(f.output, 12, CountingBytes(300000), WriteOutcome::kThrows);
  manager.alongside = GetParam();
  EXPECT_THROW(RunCapturing(manager), std::runtime_error);
  ASSERT_EQ(manager.outputDuringWrite.size(), 1u);
  EXPECT_TRUE(Entries(f.output).empty());
}

// A disk that takes only so many bytes: the cipher text of 4000 plain bytes
// (4008 bytes) does not fit under 4000. The cause reaches the caller, so a
// full disk and a refused permission read differently.
TEST_P(CBaseInfoManagerRun, AFileSizeLimitFailsItWithItsCause) {
  Fixture f;
  PayloadManager manager(f.output, 1, CountingBytes(4000));
  manager.alongside = GetParam();
  const fs::path reasonFile = f.root.path() / "reason";
  testing::internal::CaptureStdout();
  const int status = test::RunWithFileSizeLimit(4000, [&] {
    const bool ok = manager.Run();
    f.root.Write("reason", manager.FailureReason());
    return ok;
  });
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(trace, std::string(kSuccessTrace) + "Error, 174Error, 184");
  const std::string reason = ReadFileBytes(reasonFile);
  EXPECT_EQ(reason.rfind("write(" + f.output.string() + "/.incomplete-encrypted-", 0), 0u) << reason;
  EXPECT_NE(reason.find("): File too large"), std::string::npos) << reason;
  EXPECT_TRUE(Entries(f.output).empty());
}

// Files of the same kind made in the same second into one folder: none
// replaces another; each later one takes the next free second and says
// which name it was given and could not have.
TEST(CBaseInfoManager, ATakenNameTakesTheNextFreeSecond) {
  Fixture f;
  ScopedClock clock(kPinnedTime);
  std::vector<std::string> names;
  std::vector<std::string> taken;
  for (int i = 0; i < 3; ++i) {
    PayloadManager manager(f.output, 12, "machine " + std::to_string(i));
    ASSERT_TRUE(RunCapturing(manager).ok) << manager.FailureReason();
    names.push_back(manager.FileName());
    taken.push_back(manager.TakenFileName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"KZ-0-1220210304050607.dat", "KZ-0-1220210304050608.dat",
                                             "KZ-0-1220210304050609.dat"}));
  EXPECT_EQ(taken, (std::vector<std::string>{"", "KZ-0-1220210304050607.dat", "KZ-0-1220210304050607.dat"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(DecryptDataFile(ReadFileBytes(f.output / names[static_cast<std::size_t>(i)])),
              "machine " + std::to_string(i));
  }
}

// Two jobs at once into one folder, in the same second: all four files are
// kept, each holding what its own job wrote.
TEST(CBaseInfoManager, JobsRunningTogetherKeepEveryFile) {
  Fixture f;
  ScopedClock clock(kPinnedTime);
  testing::internal::CaptureStdout();
  std::vector<std::vector<std::string>> made(2);
  std::vector<std::thread> jobs;
  for (int job = 0; job < 2; ++job) {
    jobs.emplace_back([&f, &made, job] {
      for (const std::int32_t typeCode : {12, 1}) {
        PayloadManager manager(f.output, typeCode,
                               std::to_string(job) + "/" + std::to_string(typeCode) + CountingBytes(200000));
        if (manager.Run()) made[static_cast<std::size_t>(job)].push_back(manager.FileName());
      }
    });
  }
  for (std::thread& job : jobs) job.join();
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(Entries(f.output).size(), 4u);
  for (int job = 0; job < 2; ++job) {
    const std::vector<std::string>& names = made[static_cast<std::size_t>(job)];
    ASSERT_EQ(names.size(), 2u) << job;
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string typeCode = i == 0 ? "12" : "1";
      EXPECT_EQ(names[i].substr(0, 7), i == 0 ? "KZ-0-12" : "KZ-0-01");
      EXPECT_TRUE(DecryptDataFile(ReadFileBytes(f.output / names[i])) ==
                  std::to_string(job) + "/" + typeCode + CountingBytes(200000))
          << names[i];
    }
  }
}

}  // namespace
}  // namespace dornaset
