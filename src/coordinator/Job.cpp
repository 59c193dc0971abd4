// The job sequence, written once: the window and the command line only
// present what happens here.
#include <boost/filesystem/operations.hpp>

#include <exception>
#include <string>

#include <unistd.h>

#include "common/JobContext.h"
#include "coordinator/CTransferCoordinator.h"
#include "coordinator/Messages.h"
#include "datafile/InventoryRecord.h"
#include "linuxinfo/InfoFile.h"

namespace dornaset {
namespace fs = boost::filesystem;

namespace {

// What is wrong with `folder` as a folder: empty when it is one. `none` is
// the reason when no folder was given at all.
std::string FolderProblem(const fs::path& folder, const char* none) {
  if (folder.empty()) return none;
  boost::system::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) return "no such folder";
  if (!fs::is_directory(status)) return "not a folder";
  return {};
}

InputCheck Problem(InputCheck::Problem problem, const char* message, const fs::path& path, const std::string& what) {
  return InputCheck{problem, message, (path.empty() ? std::string("(none given)") : path.string()) + ": " + what};
}

}  // namespace

InputCheck CTransferCoordinator::CheckLinuxFolder() const {
  const fs::path& folder = linuxFolder_;
  std::string problem = FolderProblem(folder, "no Linux information folder");
  // Any entry named "os" will do (an empty "os" folder too); a dangling
  // link, or one leading out of the folder, counts as absent.
  if (problem.empty() && !EntryExists(InfoFilePath(folder, "os"))) {
    problem = "no \"os\" file in it: not a Linux information folder";
  }
  if (problem.empty()) return {};
  return Problem(InputCheck::Problem::kNoLinuxInfo, messages::kNoLinuxInfo, folder, problem);
}

InputCheck CTransferCoordinator::CheckOutputFolder() const {
  const fs::path& folder = outputFolder_;
  std::string problem = FolderProblem(folder, "no output folder");
  if (problem.empty() && ::access(folder.c_str(), W_OK | X_OK) != 0) problem = "the output folder is not writable";
  if (problem.empty()) return {};
  return Problem(InputCheck::Problem::kNoOutputFolder, messages::kNoOutputFolder, folder, problem);
}

JobOutcome CTransferCoordinator::RunJob(CAbstractListener& presenter) {
  stopRequested_.store(false);
  failures_.clear();
  pendingFailures_.clear();
  dataFiles_.clear();

  JobOutcome outcome;
  outcome.local = ConfigMissing();
  outcome.outputFolder = outputFolder_;

  JobContext context;
  context.stop = &stopRequested_;
  context.note = [this](const std::string& text) { WriteLog(text); };
  const JobContextScope scope(context);

  AddListener(&presenter);
  // The front end's own words go straight to it, not into the log.
  presenter.OnMessage(messages::kReady);

  bool collected = false;
  try {
    collected = RunCollection();
  } catch (const JobStopped&) {
    // Handled below with every other way a stop shows.
  } catch (const std::exception& error) {
    // Whatever stopped the collection before a manager could say which data
    // file it concerned: the job names the folder it was reading.
    LogReason(std::string("collection: ") + error.what());
    pendingFailures_.push_back(messages::kCollectionFailedPrefix + linuxFolder_.string() +
                               messages::kCollectionFailedSuffix);
  }
  if (const InventoryRecord* record = Record(); record != nullptr && !record->machines.empty()) {
    outcome.hostName = record->machines.front().hostName;
  }

  if (collected && !StopRequested()) presenter.OnMessage(messages::kOutputDone);

  // Files that were made are delivered even when the other one was not; a
  // local job whose data file failed leaves the bar as it is.
  bool delivered = true;
  if (!StopRequested() && !dataFiles_.empty() && (collected || !outcome.local)) {
    try {
      delivered = Upload();
    } catch (const JobStopped&) {
      delivered = false;
    } catch (const std::exception& error) {
      LogReason(std::string("upload: ") + error.what());
      NotifyFailure(messages::kUploadStopped);
      delivered = false;
    }
  }

  for (const std::string& message : pendingFailures_) NotifyFailure(message);

  if (StopRequested()) {
    outcome.stopped = true;
    WriteLog("the operator stopped the job");
  }
  outcome.ok = collected && delivered && failures_.empty() && !outcome.stopped;
  outcome.failures = failures_;
  outcome.dataFiles = dataFiles_;
  outcome.deliveredTo = deliveredTo_;
  Cleanup();
  return outcome;
}

}  // namespace dornaset
