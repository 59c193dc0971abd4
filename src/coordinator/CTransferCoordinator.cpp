#include "coordinator/CTransferCoordinator.h"

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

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

namespace {

// Runs one manager; announces a data file that could not be made, so a
// missing or truncated file never passes for a finished one, and logs why.
// A file that had to take a later name than the one it was given says so.
bool RunManager(CBaseInfoManager& manager, CTransferCoordinator& coordinator) {
  if (manager.Run()) {
    if (!manager.TakenFileName().empty()) {
      coordinator.WriteLog(manager.TakenFileName() + " already exists; the data file was written as " +
                           manager.FileName());
    }
    return true;
  }
  const std::string name = manager.FileName().empty() ? manager.MakeFileName() : manager.FileName();
  coordinator.Notify(std::string(messages::kDataFilePrefix) + name + messages::kDataFileFailedSuffix, EmptyMap());
  if (!manager.FailureReason().empty()) coordinator.LogReason(manager.FailureReason());
  return false;
}

}  // namespace

bool CTransferCoordinator::RunCollection() {
  Notify(messages::kRunStarted, EmptyMap());
  record_ = std::make_unique<InventoryRecord>();

  Notify(messages::kReadingHardware, EmptyMap());
  hardwareManager_ = std::make_unique<CHWInfoManager>(linuxFolder_, outputFolder_, record_.get());
  const bool hardwareMade = RunManager(*hardwareManager_, *this);
  Notify(messages::kHardwareDone, EmptyMap());

  Notify(messages::kReadingSoftware, EmptyMap());
  softwareManager_ = std::make_unique<CSWInfoManager>(linuxFolder_, outputFolder_, record_.get());
  const bool softwareMade = RunManager(*softwareManager_, *this);
  dataFiles_.clear();
  if (hardwareMade) dataFiles_.push_back(outputFolder_ / hardwareManager_->FileName());
  if (softwareMade) dataFiles_.push_back(outputFolder_ / softwareManager_->FileName());
  Notify(messages::kSoftwareDone, EmptyMap());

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
