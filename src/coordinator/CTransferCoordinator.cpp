#include "coordinator/CTransferCoordinator.h"

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

#include "common/JobContext.h"
#include "coordinator/Messages.h"
#include "hardware/CHWInfoManager.h"
#include "software/CSWInfoManager.h"

namespace dornaset {

CTransferCoordinator::CTransferCoordinator() { listeners_.insert(this); }

CTransferCoordinator::~CTransferCoordinator() { Cleanup(); }

void CTransferCoordinator::AddListener(CAbstractListener* listener) { listeners_.insert(listener); }

void CTransferCoordinator::Notify(const std::string& message, const KeyValueMap& values) {
  // Iterate a snapshot: a listener that reacts by changing the set must not
  // invalidate the loop.
  const std::vector<CAbstractListener*> snapshot(listeners_.begin(), listeners_.end());
  for (CAbstractListener* listener : snapshot) listener->OnEvent(message, values);
}

void CTransferCoordinator::NotifyFailure(const std::string& message) {
  failures_.push_back(message);
  Notify(message, EmptyMap());
}

namespace {

// Runs one manager. A data file that could not be made, for whatever reason,
// is logged with its cause and kept as a failure of the job: a missing or
// truncated file never passes for a finished one, and the other data file is
// still made. A file that had to take a later name than the one it was given
// says so.
bool RunManager(CBaseInfoManager& manager, CTransferCoordinator& coordinator, std::vector<std::string>& failures) {
  std::string cause;
  try {
    ThrowIfStopped();
    if (manager.Run()) {
      if (!manager.TakenFileName().empty()) {
        coordinator.WriteLog(manager.TakenFileName() + " already exists; the data file was written as " +
                             manager.FileName());
      }
      return true;
    }
    cause = manager.FailureReason().empty() ? "the data file could not be written" : manager.FailureReason();
  } catch (const JobStopped&) {
    throw;
  } catch (const std::exception& error) {
    cause = error.what();
  }
  const std::string name = manager.FileName().empty() ? manager.MakeFileName() : manager.FileName();
  coordinator.LogReason(name + ": " + cause);
  failures.push_back(std::string(messages::kDataFilePrefix) + name + messages::kDataFileFailedSuffix);
  return false;
}

}  // namespace

bool CTransferCoordinator::RunCollection() {
  pendingFailures_.clear();
  dataFiles_.clear();
  dataFilesMeant_ = 2;  // the hardware file and the software file
  Notify(messages::kRunStarted, EmptyMap());
  record_ = std::make_unique<InventoryRecord>();
  hardwareManager_ = std::make_unique<CHWInfoManager>(linuxFolder_, outputFolder_, record_.get());
  softwareManager_ = std::make_unique<CSWInfoManager>(linuxFolder_, outputFolder_, record_.get());
  // The package list, the longest reading of a job, goes on while the
  // hardware is collected.
  softwareManager_->StartReading();

  // A stage's "完了" is said only when its data file was made.
  Notify(messages::kReadingHardware, EmptyMap());
  const bool hardwareMade = RunManager(*hardwareManager_, *this, pendingFailures_);
  if (hardwareMade) {
    dataFiles_.push_back(outputFolder_ / hardwareManager_->FileName());
    Notify(messages::kHardwareDone, EmptyMap());
  }

  Notify(messages::kReadingSoftware, EmptyMap());
  const bool softwareMade = RunManager(*softwareManager_, *this, pendingFailures_);
  if (softwareMade) {
    dataFiles_.push_back(outputFolder_ / softwareManager_->FileName());
    Notify(messages::kSoftwareDone, EmptyMap());
  }

  return hardwareMade && softwareMade;
}

void CTransferCoordinator::Cleanup() {
  listeners_.clear();
  listeners_.insert(this);
  // Both managers point at the record, so it goes last.
  hardwareManager_.reset();
  softwareManager_.reset();
  record_.reset();
}

void CTransferCoordinator::SendProgress(int uploaded, int total) {
  const KeyValueMap values{{messages::kTotalSize, std::to_string(total)},
                           {messages::kUploadedSize, std::to_string(uploaded)}};
  Notify(messages::kUpdateProgress, values);
}

void CTransferCoordinator::OnMessage(const std::string& message) { WriteLog(message); }

void CTransferCoordinator::OnEvent(const std::string& name, const KeyValueMap& values) {
  std::string text = name;
  for (const auto& [key, value] : values) {
    text += '\n';
    text += key;
    text += ':';
    text += value;
  }
  WriteLog(text);
}

}  // namespace dornaset
