// A disk that takes only so many bytes (a file-size limit on the job's
// process): each data file that cannot be written whole is announced as not
// made, no cut-short data file stays in the output folder to be uploaded (nor
// its incomplete encrypted file), and nothing is written to the temporary
// directory. The job's own SIGXFSZ handling is left to InterruptedJobTest;
// here the signal is ignored for it.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "datafile/Encryption.h"
#include "robustness/JobRun.h"
#include "robustness/ScriptedServer.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::HttpAction;
using test::HttpRequest;
using test::TempDir;

// A capture whose software file is far larger than its hardware file, so a
// limit can fall between any two of the four files a job writes.
const fs::path kSample = fs::path(DORNASET_SAMPLES_DIR) / "thismachine_debian12_vm";

struct DataFile {
  std::string description;  // test::Describe of the decoded file
  std::uintmax_t plainSize = 0;
  std::uintmax_t size = 0;
};

// "12" or "01": the type code in a data file's name.
std::string TypeOf(const fs::path& file) { return file.filename().string().substr(5, 2); }

bool Announced(const std::string& out, const std::string& type) {
  const std::regex failed("データファイル KZ-0-" + type + "[0-9]{14}\\.dat の作成に失敗しました。");
  return std::regex_search(out, failed);
}

class DiskFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files of a job on a disk without limits.
    fs::create_directory(tmp_);
    const fs::path output = dir_.path() / "baseline";
    fs::create_directory(output);
    const test::ProcessResult run = Run(output, -1);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const fs::path& file : test::DataFiles(output)) {
      const std::string cipher = test::ReadFileBytes(file);
      baseline_[TypeOf(file)] = {test::Describe(test::DecodeFile(file)), DecryptDataFile(cipher).size(), cipher.size()};
    }
    ASSERT_EQ(baseline_.size(), 2u);
    ASSERT_LT(baseline_["12"].size, baseline_["01"].plainSize);
  }

  test::ProcessResult Run(const fs::path& output, long limit, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"run", "--linux-info", kSample.string()};
    if (!output.empty()) args.insert(args.end(), {"--output", output.string()});
    args.insert(args.end(), extra.begin(), extra.end());
    test::CliSetup setup;
    setup.env = {"TMPDIR=" + tmp_.string()};
    setup.fileSizeLimit = limit;
    return test::RunCli(args, setup);
  }

  TempDir dir_;
  fs::path tmp_ = dir_.path() / "tmp";
  std::map<std::string, DataFile> baseline_;
};

TEST_F(DiskFaultTest, DataFilesThatDoNotFitAreAnnouncedAndLeaveNothingBehind) {
  struct Case {
    const char* label;
    std::uintmax_t limit;
    std::vector<std::string> failing;  // type codes
  };
  const std::vector<Case> cases = {
      {"the hardware file's plain size: neither data file fits", baseline_["12"].plainSize, {"12", "01"}},
      {"one byte short of the hardware data file", baseline_["12"].size - 1, {"12", "01"}},
      {"the hardware data file fits exactly, the software file is cut short", baseline_["12"].size, {"01"}},
      {"the software file's plain size: its data file does not fit", baseline_["01"].plainSize, {"01"}},
      {"one byte short of the software data file", baseline_["01"].size - 1, {"01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path output = dir_.path() / "out";
    fs::remove_all(output);
    fs::create_directory(output);
    const test::ProcessResult run = Run(output, static_cast<long>(c.limit));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;

    for (const std::string type : {"12", "01"}) {
      const bool fails = std::find(c.failing.begin(), c.failing.end(), type) != c.failing.end();
      EXPECT_EQ(Announced(run.out, type), fails) << type << "\n" << run.out;
    }
    // What is in the output folder is whole: the very file of a job without limits.
    std::vector<std::string> made;
    for (const fs::path& file : test::DataFiles(output)) {
      made.push_back(TypeOf(file));
      EXPECT_EQ(test::Describe(test::DecodeFile(file)), baseline_[TypeOf(file)].description) << file;
    }
    EXPECT_EQ(made.size() + c.failing.size(), 2u);
    for (const std::string& name : test::Entries(output)) {
      EXPECT_TRUE(name == "operations.log" || name.rfind("KZ-0-", 0) == 0) << "left in the output folder: " << name;
    }
    for (const std::string& type : c.failing) {
      EXPECT_EQ(std::find(made.begin(), made.end(), type), made.end()) << type;
    }
    EXPECT_TRUE(test::Entries(tmp_).empty()) << "left in the temporary directory: " << test::Entries(tmp_).front();
  }
}

TEST_F(DiskFaultTest, OnlyWholeDataFilesAreUploaded) {
  // A spool with every folder in place that keeps the size of what it stores.
  std::map<std::string, std::size_t> stored;
  test::ScriptedServer server([&stored](const HttpRequest& request) {
    const bool file = request.target.size() > 4 && request.target.compare(request.target.size() - 4, 4, ".dat") == 0;
    if (request.method == "PROPFIND" && !file) {
      return HttpAction::Reply("HTTP/1.1 207 Multi-Status", test::FolderReply(request.target));
    }
    if (request.method == "PROPFIND") {
      const auto found = stored.find(request.target);
      if (found == stored.end()) return HttpAction::Reply("HTTP/1.1 404 Not Found");
      return HttpAction::Reply("HTTP/1.1 207 Multi-Status", test::FileReply(request.target, found->second));
    }
    if (request.method == "PUT") stored[request.target] = request.contentLength;
    return HttpAction::Reply("HTTP/1.1 201 Created");
  });
  const fs::path config = dir_.Write("Config.ini", "127.0.0.1\n" + std::to_string(server.Port()) + "\n0\nu\np\n");

  const test::ProcessResult run =
      Run(fs::path(), static_cast<long>(baseline_["01"].plainSize), {"--config", config.string()});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(Announced(run.out, "01")) << run.out;

  std::vector<std::string> puts;
  for (const HttpRequest& request : server.Requests()) {
    if (request.method != "PUT") continue;
    puts.push_back(request.target);
    EXPECT_EQ(test::Describe(DecodeEncryptedDataFile(request.body)), baseline_["12"].description);
  }
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_NE(puts[0].find("/KZ-0-12"), std::string::npos) << puts[0];

  // The bar ends where the delivered file leaves it: the file that was not
  // made keeps its share empty.
  std::smatch progress;
  std::string last;
  for (auto at = run.out.cbegin();
       std::regex_search(at, run.out.cend(), progress, std::regex("progress ([0-9]+)/([0-9]+)"));
       at = progress[0].second) {
    last = progress[0].str();
    EXPECT_LT(std::stoll(progress[1].str()), std::stoll(progress[2].str())) << last;
  }
  EXPECT_FALSE(last.empty()) << run.out;

  // Only the job's own folder stays in the temporary directory, and in it no
  // trace of the software file.
  const std::vector<std::string> left = test::Entries(tmp_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("kz-transer", 0), 0u) << left[0];
  const std::vector<fs::path> files = test::DataFiles(tmp_ / left[0]);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(TypeOf(files[0]), "12");
}

}  // namespace
}  // namespace dornaset
