/*
 * Runs the `run` command and dispatches the other commands. RunCli takes the first word as the
 * command; `run` goes to Run, which reads its options and gathers the job folders from repeated
 * --linux-info values and the sub-folders of --batch. Run then drives one CTransferCoordinator per
 * folder through RunJob, with a ConsoleListener printing its messages and upload progress. A
 * single folder maps the job's outcome straight to an exit code. Several folders print a summary
 * table instead, and Run waits for the clock's second to change after any job that tried to
 * upload.
 */
#include "cli/Cli.h"
#include "cli/CollectCommand.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cli/DecodeJson.h"
#include "common/Clock.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/Messages.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"

namespace dornaset {
namespace fs = boost::filesystem;

namespace {

// Printed after every usage error this file reports, so the reader sees the accepted forms at
// once.
constexpr char kUsage[] =
    "usage:\n"
    "  dornaset-cli run --linux-info DIR [--linux-info DIR...] [--batch PARENT] [--output DIR] [--config FILE]\n"
    "  dornaset-cli decode FILE.dat\n";

// Prints every message as the dialog's status line would show it, and the
// upload progress as a line (a live bar on a terminal).
class ConsoleListener : public CAbstractListener {
 public:
  // `live` selects a bar redrawn in place with a carriage return; otherwise each progress event is
  // its own plain line, which suits logs and pipes.
  ConsoleListener(std::ostream& out, bool live) : out_(out), live_(live) {}
  // Closes a bar still open, so whatever the stream prints next starts on a fresh line.
  ~ConsoleListener() { EndBar(); }
  ConsoleListener(const ConsoleListener&) = delete;
  ConsoleListener& operator=(const ConsoleListener&) = delete;

  // The bar is ended first; without that, the message would be written onto the end of the
  // half-drawn bar line.
  void OnMessage(const std::string& message) override {
    EndBar();
    out_ << message << '\n' << std::flush;
  }

  // Any event other than upload progress is shown by its name alone, like a message.
  void OnEvent(const std::string& name, const KeyValueMap& values) override {
    if (name != messages::kUpdateProgress) {
      OnMessage(name);
      return;
    }
    const std::string& totalText = Lookup(values, messages::kTotalSize);
    const std::string& uploadedText = Lookup(values, messages::kUploadedSize);
    // When the event carries neither size, the bar is drawn as complete (100/100).
    long long total = 100;
    long long uploaded = 100;
    if (!totalText.empty() || !uploadedText.empty()) {
      total = ParseInt64(totalText);
      uploaded = ParseInt64(uploadedText);
    }
    if (!live_) {
      out_ << "progress " << uploaded << '/' << total << '\n' << std::flush;
      return;
    }
    constexpr int kWidth = 30;
    // The bar is 30 cells. Example: total 200 and uploaded 50 give 50*30/200 = 7 '#' and 23
    // spaces. The clamp keeps the count within 0..30 when uploaded exceeds total or is negative,
    // and a total of zero or less draws a full bar instead of dividing by zero.
    const int filled = total > 0 ? static_cast<int>(std::clamp(uploaded * kWidth / total, 0LL, 0LL + kWidth)) : kWidth;
    out_ << '\r' << '[' << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] " << uploaded << '/'
         << total << std::flush;
    // Marks the bar as open, so the next message or the destructor first ends the line.
    barOpen_ = true;
  }

 private:
  void EndBar() {
    if (barOpen_) out_ << '\n';
    barOpen_ = false;
  }

  std::ostream& out_;
  bool live_;
  bool barOpen_ = false;
};

// The command line as Run reads it; a repeated --batch, --output or --config keeps only its last
// value.
struct RunOptions {
  std::vector<fs::path> linuxFolders;
  std::optional<fs::path> batchParent;
  std::optional<fs::path> output;
  std::optional<fs::path> config;
};

// What became of a job's data files; the summary shows it in its last column.
enum class Delivery { kNotRun, kLocal, kDelivered, kFailed };

// A job that never ran shows "-".
const char* DeliveryText(Delivery delivery) {
  switch (delivery) {
    case Delivery::kLocal: return "local";
    case Delivery::kDelivered: return "delivered";
    case Delivery::kFailed: return "failed";
    case Delivery::kNotRun: break;
  }
  return "-";
}

// Starts as not ok and kNotRun. An input check that stops RunJob leaves it that way, and Run reads
// kNotRun as an input error.
struct JobResult {
  std::string folder;
  std::string hostName;
  int filesWritten = 0;
  Delivery delivery = Delivery::kNotRun;
  bool ok = false;
};

// Falls back to the current folder when /proc/self/exe cannot be read.
fs::path ExecutableFolder() {
  boost::system::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

// An empty path, or a status query that fails, counts as no folder.
bool IsFolder(const fs::path& folder) {
  boost::system::error_code ec;
  return !folder.empty() && fs::is_directory(folder, ec);
}

// One job, in the order of the dialog's start command. `output` is the folder
// for a local job; it is ignored when a configuration is present.
JobResult RunJob(const RunOptions& options, const fs::path& linuxFolder, const fs::path& output, bool batch,
                 std::ostream& out, std::ostream& err) {
  JobResult result;
  result.folder = linuxFolder.filename().string();

  CTransferCoordinator coordinator;
  // The live bar is used only when standard output is a terminal and the listener writes to
  // std::cout itself, so a test stream gets plain lines.
  ConsoleListener listener(out, ::isatty(STDOUT_FILENO) == 1 && &out == &std::cout);
  try {
    coordinator.SetExecutableFolder(ExecutableFolder());
    if (options.config) coordinator.SetConfigPath(*options.config);
    coordinator.SetLinuxFolder(linuxFolder);
    // The executable folder, the configuration path and the Linux folder are set before
    // LoadConfig. ConfigMissing afterwards decides whether the job is local.
    coordinator.LoadConfig();
    const bool local = coordinator.ConfigMissing();
    if (!local) out << "output folder: " << coordinator.OutputFolder().string() << '\n';

    // A check that converts to true means a problem; returning here leaves delivery at kNotRun.
    if (const InputCheck check = coordinator.CheckLinuxFolder()) {
      err << check.message << "\ndornaset-cli: " << check.reason << '\n';
      return result;
    }
    if (local) {
      // In a batch each job gets its own sub-folder, made here; a single job's output folder must
      // already exist for CheckOutputFolder to pass.
      if (batch) fs::create_directories(output);
      coordinator.SetOutputFolder(output);
      if (const InputCheck check = coordinator.CheckOutputFolder()) {
        err << check.message << "\ndornaset-cli: " << check.reason << '\n';
        return result;
      }
    }

    const JobOutcome outcome = coordinator.RunJob(listener);
    result.hostName = outcome.hostName;
    result.filesWritten = static_cast<int>(outcome.dataFiles.size());
    // A successful job is kLocal without a configuration and kDelivered with one; any failure is
    // kFailed.
    result.delivery = outcome.ok ? (local ? Delivery::kLocal : Delivery::kDelivered) : Delivery::kFailed;
    result.ok = outcome.ok;
  } catch (const JobError& e) {
    err << e.what() << "\ndornaset-cli: " << e.Reason() << '\n';
    result.delivery = Delivery::kFailed;
  } catch (const std::exception& e) {
    // Any other exception calls Cleanup on the coordinator before reporting.
    coordinator.Cleanup();
    err << "dornaset-cli: job stopped: " << e.what() << '\n';
    result.delivery = Delivery::kFailed;
  }
  return result;
}

// Data files are named to the second. Two jobs of a batch that deliver within
// the same second would give their files the same names in the server's hour
// folder, and the second upload would replace the first machine's data.
void WaitForNextSecond() {
  using namespace std::chrono_literals;
  // Polls every 50 ms until Now() changes, at most 40 times, so the wait is about two seconds at
  // the longest.
  const std::int64_t start = Now();
  // Bounded, so a pinned clock cannot hold the batch forever.
  for (int i = 0; i < 40 && Now() == start; ++i) std::this_thread::sleep_for(50ms);
}

// The folder column is as wide as the longest folder name, and at least 6 (the width of "folder"),
// plus 2 spaces. Example: a longest name "web01-prod" of 10 characters gives a 12-character
// column. Host and files columns are fixed at 24 and 7.
void PrintSummary(const std::vector<JobResult>& results, std::ostream& out) {
  std::size_t width = 6;
  for (const JobResult& r : results) width = std::max(width, r.folder.size());
  out << '\n' << std::left << std::setw(static_cast<int>(width + 2)) << "folder" << std::setw(24) << "host"
      << std::setw(7) << "files" << "upload\n";
  for (const JobResult& r : results) {
    out << std::setw(static_cast<int>(width + 2)) << r.folder << std::setw(24) << (r.hostName.empty() ? "-" : r.hostName)
        << std::setw(7) << r.filesWritten << DeliveryText(r.delivery) << '\n';
  }
  // Restores right alignment, which std::left had changed on the shared stream.
  out << std::right;
}

// Every option takes the next word as its value. An option given as the last word, or any other
// word, is a usage error.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RunOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--linux-info" && hasValue) {
      options.linuxFolders.emplace_back(args[++i]);
    } else if (arg == "--batch" && hasValue) {
      options.batchParent = fs::path(args[++i]);
    } else if (arg == "--output" && hasValue) {
      options.output = fs::path(args[++i]);
    } else if (arg == "--config" && hasValue) {
      options.config = fs::path(args[++i]);
    } else {
      err << "dornaset-cli: unexpected argument: " << arg << '\n' << kUsage;
      return kExitInputError;
    }
  }

  // Explicit --linux-info folders come first, then the sub-folders of --batch in the order
  // ListFolder returns them; entries that are not folders are skipped.
  std::vector<fs::path> folders = options.linuxFolders;
  if (options.batchParent) {
    if (!IsFolder(*options.batchParent)) {
      err << "dornaset-cli: not a folder: " << options.batchParent->string() << '\n';
      return kExitInputError;
    }
    for (const std::string& name : ListFolder(*options.batchParent)) {
      if (IsFolder(*options.batchParent / name)) folders.push_back(*options.batchParent / name);
    }
  }
  // Neither a --linux-info folder nor a sub-folder of --batch was found.
  if (folders.empty()) {
    err << messages::kNoLinuxInfo << '\n' << kUsage;
    return kExitInputError;
  }
  // The configuration file is checked once, before any job starts.
  if (options.config) {
    boost::system::error_code ec;
    if (!fs::exists(*options.config, ec)) {
      err << "dornaset-cli: configuration file not found: " << options.config->string() << '\n';
      return kExitInputError;
    }
  }

  // --batch makes a batch even when its parent holds a single sub-folder, so that job still gets
  // its own output sub-folder and a summary.
  const bool batch = folders.size() > 1 || options.batchParent.has_value();
  if (!batch) {
    // Without --output the job gets an empty path, which is ignored when a configuration is
    // loaded.
    const JobResult result = RunJob(options, folders.front(), options.output.value_or(fs::path()), false, out, err);
    if (result.ok) return kExitOk;
    // An input error stops the job before anything was written.
    return result.delivery == Delivery::kNotRun ? kExitInputError : kExitFailed;
  }

  std::vector<JobResult> results;
  for (const fs::path& folder : folders) {
    // Each job of a batch writes into OUTPUT/<folder name>; without --output the path stays empty.
    const fs::path output = options.output ? *options.output / folder.filename() : fs::path();
    out << "== " << folder.string() << '\n';
    results.push_back(RunJob(options, folder, output, true, out, err));
    const Delivery delivery = results.back().delivery;
    // Only jobs that reached the upload stage (delivered or failed) wait; local jobs and jobs
    // stopped by input checks go on at once.
    if (delivery == Delivery::kDelivered || delivery == Delivery::kFailed) WaitForNextSecond();
  }
  PrintSummary(results, out);
  // A batch never returns kExitInputError once its folders are listed; any job that is not ok
  // gives kExitFailed.
  const bool allOk = std::all_of(results.begin(), results.end(), [](const JobResult& r) { return r.ok; });
  return allOk ? kExitOk : kExitFailed;
}

}  // namespace

// argv[0] is skipped; the first remaining word is the command, and the rest go to it.
int RunCli(int argc, char** argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    err << kUsage;
    return kExitInputError;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "run") return Run(args, out, err);
  if (command == "collect") return RunCollectCommand(args, out, err);
  if (command == "decode") {
    if (args.size() != 1) {
      err << kUsage;
      return kExitInputError;
    }
    return DecodeToJson(fs::path(args.front()), out, err) ? kExitOk : kExitFailed;
  }
  err << "dornaset-cli: unknown command: " << command << '\n' << kUsage;
  return kExitInputError;
}

}  // namespace dornaset
