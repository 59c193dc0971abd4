// The real dornaset-cli on a large folder, ended by the operator or the
// system at several moments: by SIGINT, SIGTERM and SIGHUP, by a closed pipe
// on its standard output (`| head -1`), and by a file-size limit (`ulimit -f
// 1`, SIGXFSZ not ignored by anyone but the job itself). Afterwards the
// temporary directory holds nothing of the job, and the output folder holds
// only operations.log and data files that decode: never plain inventory,
// never a cut-short file under a data-file name.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "datafile/DataFileError.h"
#include "robustness/JobRun.h"
#include "robustness/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;
using test::TempDir;

struct StartOptions {
  bool pipeOutput = false;  // standard output to a pipe this test reads
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

struct Job {
  pid_t pid = -1;
  int output = -1;  // read end of the standard output pipe, when asked for
};

// Starts `dornaset-cli run` on `linux` into `output`, with TMPDIR `tmp`.
// Signals are left as a shell leaves them: SIGXFSZ and SIGPIPE at their defaults.
Job Start(const fs::path& linux, const fs::path& output, const fs::path& tmp, const StartOptions& options = {}) {
  int pipeFds[2] = {-1, -1};
  if (options.pipeOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const std::string program = std::string(DORNASET_BIN_DIR) + "/dornaset-cli";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    for (const int signal : {SIGXFSZ, SIGPIPE, SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    if (options.fileSizeLimit != RLIM_INFINITY) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(options.pipeOutput ? pipeFds[1] : null, 1) < 0 ||
        ::dup2(null, 2) < 0) {
      ::_exit(127);
    }
    ::execl(program.c_str(), program.c_str(), "run", "--linux-info", linux.c_str(), "--output", output.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  return {pid, pipeFds[0]};
}

// Waits for the job (killing it after a minute, so a hang fails instead of
// holding the test); the status as waitpid gives it.
int Wait(const Job& job) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(job.pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(job.pid, SIGKILL);
      ::waitpid(job.pid, &status, 0);
      ADD_FAILURE() << "the job did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (job.output >= 0) ::close(job.output);
  return status;
}

// Whether the job has not ended yet (it is not reaped here).
bool Running(const Job& job) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(job.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool HasPendingFile(const fs::path& folder) {
  for (const std::string& name : test::Entries(folder)) {
    if (name.rfind(".incomplete-encrypted-", 0) == 0) return true;
  }
  return false;
}

// What a job may leave, however it ended: operations.log and whole data files.
void ExpectOnlyWholeFiles(const fs::path& tmp, const fs::path& output) {
  EXPECT_TRUE(test::Entries(tmp).empty()) << "left in TMPDIR: " << test::Entries(tmp).front();
  for (const std::string& name : test::Entries(output)) {
    if (name == "operations.log") continue;
    const bool dataFileName = name.size() == 25 && name.rfind("KZ-0-", 0) == 0;
    EXPECT_TRUE(dataFileName) << "left in the output folder: " << name;
    if (!dataFileName) continue;
    try {
      (void)test::DecodeFile(output / name);
    } catch (const DataFileError& e) {
      ADD_FAILURE() << name << " does not decode: " << e.what();
    }
  }
}

class InterruptedJobTest : public ::testing::Test {
 protected:
  // The large folder is made once per build tree and shared by every case
  // (each runs in a process of its own): made beside, then moved into place,
  // so cases started together never see half a folder.
  static void SetUpTestSuite() {
    linux_ = fs::path(DORNASET_BIN_DIR).parent_path() / "interrupted-job-folder";
    if (fs::is_directory(linux_)) return;
    const fs::path made = linux_.string() + "." + std::to_string(::getpid());
    const std::string command =
        "python3 '" DORNASET_SOURCE_DIR "/bench/make-large-folder' '" + made.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      boost::system::error_code error;
      fs::rename(made, linux_, error);
    }
    boost::system::error_code ignored;
    fs::remove_all(made, ignored);
  }
  void SetUp() override {
    if (!fs::is_directory(linux_)) GTEST_SKIP() << "bench/make-large-folder could not make the large folder (python3?)";
  }

  static fs::path Linux() { return linux_; }

  // A fresh TMPDIR and output folder for one run.
  struct Run {
    TempDir dir;
    fs::path tmp = dir.path() / "tmp";
    fs::path output = dir.path() / "out";
    Run() {
      fs::create_directory(tmp);
      fs::create_directory(output);
    }
  };

  static fs::path linux_;
};

fs::path InterruptedJobTest::linux_;

TEST_F(InterruptedJobTest, SignalsAtAnyMomentLeaveOnlyWholeFiles) {
  // How long a whole job takes here, to pick moments inside it.
  Clock::duration whole{};
  {
    Run run;
    const Clock::time_point start = Clock::now();
    const int status = Wait(Start(Linux(), run.output, run.tmp));
    whole = Clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(test::DataFiles(run.output).size(), 2u);
    ExpectOnlyWholeFiles(run.tmp, run.output);
  }

  enum class Moment { kAtStart, kHalfWay, kWhileEncrypting };
  // Every signal at the moment that matters most, and at others besides.
  const std::pair<int, Moment> cases[] = {
      {SIGINT, Moment::kWhileEncrypting}, {SIGTERM, Moment::kWhileEncrypting}, {SIGHUP, Moment::kWhileEncrypting},
      {SIGINT, Moment::kAtStart},         {SIGTERM, Moment::kHalfWay},         {SIGHUP, Moment::kHalfWay},
  };
  for (const auto& [signal, moment] : cases) {
    SCOPED_TRACE("signal " + std::to_string(signal) + " at moment " + std::to_string(static_cast<int>(moment)));
    Run run;
    const Job job = Start(Linux(), run.output, run.tmp);
    bool caught = true;
    switch (moment) {
      case Moment::kAtStart:
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        break;
      case Moment::kHalfWay:
        std::this_thread::sleep_for(whole / 2);
        break;
      case Moment::kWhileEncrypting: {
        // The moment an encrypted file is being written.
        caught = false;
        const Clock::time_point giveUp = Clock::now() + whole * 4;
        while (!caught && Clock::now() < giveUp && Running(job)) {
          caught = HasPendingFile(run.output);
          if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        break;
      }
    }
    ::kill(job.pid, signal);
    const int status = Wait(job);
    if (moment == Moment::kWhileEncrypting) {
      EXPECT_TRUE(caught) << "no encrypted file was ever seen being written";
    }
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
    } else {
      // Only a job that had already finished may end any other way.
      EXPECT_TRUE(moment == Moment::kHalfWay && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ExpectOnlyWholeFiles(run.tmp, run.output);
  }
}

// `dornaset-cli run ... | head -1`: the reader goes after the first line, the
// next line the job writes ends it with SIGPIPE.
TEST_F(InterruptedJobTest, AClosedOutputPipeLeavesOnlyWholeFiles) {
  Run run;
  StartOptions options;
  options.pipeOutput = true;
  const Job job = Start(Linux(), run.output, run.tmp, options);
  ASSERT_GE(job.output, 0);
  std::string first;
  char c = 0;
  while (::read(job.output, &c, 1) == 1 && c != '\n') first += c;
  ::close(job.output);
  const int status = Wait(Job{job.pid, -1});
  EXPECT_FALSE(first.empty());
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  ExpectOnlyWholeFiles(run.tmp, run.output);
}

// `ulimit -f 1` in a shell: 1024 bytes per file, and nobody but the job
// itself ignores SIGXFSZ. Neither data file fits: the job ends as failed,
// names both files, logs why, and leaves nothing of either.
TEST_F(InterruptedJobTest, AFileSizeLimitFailsTheJobAndLeavesNoPlainFile) {
  Run run;
  StartOptions options;
  options.pipeOutput = true;
  options.fileSizeLimit = 1024;
  const Job job = Start(Linux(), run.output, run.tmp, options);
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = ::read(job.output, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(got));
  const int status = Wait(job);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  for (const char* type : {"12", "01"}) {
    EXPECT_NE(out.find(std::string("データファイル KZ-0-") + type), std::string::npos) << out;
  }
  EXPECT_NE(out.find(".dat の作成に失敗しました。"), std::string::npos) << out;
  EXPECT_EQ(test::Entries(run.output), std::vector<std::string>{"operations.log"});
  EXPECT_NE(test::ReadFileBytes(run.output / "operations.log").find("File too large"), std::string::npos);
  ExpectOnlyWholeFiles(run.tmp, run.output);
}

// Two jobs started together into one output folder, in the same second, on
// two different machines' folders: all four files are kept, each pair from
// its own machine.
TEST_F(InterruptedJobTest, JobsStartedTogetherKeepAllFourFiles) {
  const fs::path small = fs::path(DORNASET_SAMPLES_DIR) / "centos79_hp_dl180g6";
  Run run;
  test::ScopedEnvironment env;
  env.Set("DORNASET_FIXED_TIME", "1700000000");
  const Job first = Start(Linux(), run.output, run.tmp);
  const Job second = Start(small, run.output, run.tmp);
  const int firstStatus = Wait(first);
  const int secondStatus = Wait(second);
  ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
  ASSERT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondStatus;

  const std::vector<fs::path> files = test::DataFiles(run.output);
  ASSERT_EQ(files.size(), 4u);
  std::map<std::string, std::vector<std::string>> hostsByType;
  for (const fs::path& file : files) {
    const DecodedDataFile decoded = test::DecodeFile(file);
    hostsByType[file.filename().string().substr(5, 2)].push_back(decoded.header.hostName);
  }
  for (auto& [type, hosts] : hostsByType) {
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts.size(), 2u) << type;
    EXPECT_TRUE(hosts.size() == 2 && hosts[0] != hosts[1]) << type;
  }
  EXPECT_EQ(hostsByType["12"], hostsByType["01"]);
  ExpectOnlyWholeFiles(run.tmp, run.output);
}

}  // namespace
}  // namespace dornaset
