/*
 * Runs the life of one data file: it clears the last run's results, collects, and streams the
 * plain bytes through an EncryptingSink straight into a PendingDataFile. It then commits that file
 * under a time-stamped name. When EncryptsAlongside is true, a BackgroundSink sits between the
 * writer and the encryption, and it is finished first. On failure the reason prefers the file's
 * own text, then the cipher's, then a writer that stopped early.
 */
#include "datafile/CBaseInfoManager.h"

#include <utility>

#include "common/Clock.h"
#include "datafile/BackgroundSink.h"
#include "datafile/DataFileName.h"
#include "datafile/Encryption.h"
#include "datafile/PendingDataFile.h"

namespace dornaset {
namespace fs = boost::filesystem;

CBaseInfoManager::CBaseInfoManager(fs::path linuxFolder, fs::path outputFolder, InventoryRecord* record)
    : record_(record), linuxFolder_(std::move(linuxFolder)), outputFolder_(std::move(outputFolder)) {}

CBaseInfoManager::~CBaseInfoManager() = default;

bool CBaseInfoManager::Run() {
  // Cleared up front, so a failed run never reports the names or reason of an earlier one.
  fileName_.clear();
  takenFileName_.clear();
  failureReason_.clear();
  Collect();

  PendingDataFile file(outputFolder_);
  EncryptingSink encryption(file);
  bool written = false;
  if (EncryptsAlongside()) {
    BackgroundSink alongside(encryption);
    // The BackgroundSink is finished, and leaves scope, before encryption.Finish below, because
    // the encryption takes nothing after its padding.
    written = Write(alongside) && alongside.Finish();
  } else {
    written = Write(encryption);
  }
  // The short-circuit means encryption.Finish runs only when every byte was written.
  if (!written || !encryption.Finish()) {
    if (!file.FailureReason().empty()) {
      failureReason_ = file.FailureReason();
    } else if (encryption.CipherFailed()) {
      failureReason_ = "Triple-DES encryption with OpenSSL failed for " + outputFolder_.string();
    } else {
      failureReason_ = "the KZ20 writer stopped before the end of its file for " + outputFolder_.string();
    }
    return false;
  }

  // The name is made after writing, so its stamp is the time of naming, not of collection.
  const std::string name = MakeFileName();
  if (!file.Commit(name)) {
    failureReason_ = file.FailureReason();
    return false;
  }
  fileName_ = file.Name();
  // Commit may land on a later name; the name first chosen is kept as the taken one.
  if (fileName_ != name) takenFileName_ = name;
  return true;
}

std::string CBaseInfoManager::MakeFileName() { return MakeDataFileName(TypeCode(), Now()); }

}  // namespace dornaset
