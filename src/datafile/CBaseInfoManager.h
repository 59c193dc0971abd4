#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

#include "datafile/ByteSink.h"
#include "datafile/InventoryRecord.h"

namespace dornaset {

/// The life of one data file: collect, write the KZ20 bytes through the
/// encryption straight into a temporary file in the output folder, and give
/// that file its data-file name. The plain bytes never reach a disk.
/// Subclasses supply the collection, the body and the type code.
class CBaseInfoManager {
 public:
  /// `record` is not owned; the coordinator's record outlives the manager.
  CBaseInfoManager(boost::filesystem::path linuxFolder, boost::filesystem::path outputFolder, InventoryRecord* record);
  virtual ~CBaseInfoManager();
  CBaseInfoManager(const CBaseInfoManager&) = delete;
  CBaseInfoManager& operator=(const CBaseInfoManager&) = delete;

  /// Collect, write and encrypt, then name. True when the complete encrypted
  /// file stands in the output folder under `FileName()`. When the name made
  /// by `MakeFileName` is taken, the file takes the next free second
  /// (`TakenFileName()` then holds the name it could not have): no file is
  /// ever replaced. False when the file could not be made, with
  /// `FailureReason()`; nothing of this run is left in the output folder then.
  /// An exception of a collector or the writer reaches the caller, and the
  /// temporary file goes with it.
  virtual bool Run();

  /// Fills the inventory and stamps collectStartTime/collectEndTime.
  virtual void Collect() = 0;

  /// Writes the plain KZ20 bytes into `sink`. False when the sink did not
  /// take them all.
  [[nodiscard]] virtual bool Write(ByteSink& sink) = 0;

  /// "KZ-0-<type code, two digits><local time %Y%m%d%H%M%S>.dat", at the time of naming.
  virtual std::string MakeFileName();

  /// 12 for hardware, 1 for software.
  virtual std::int32_t TypeCode() const = 0;

  /// Whether `Run` enciphers on another thread while `Write` makes the
  /// bytes: worth a thread only for a file of many chunks.
  virtual bool EncryptsAlongside() const { return false; }

  const FileHeader& Header() const { return header_; }

  /// The name the last `Run` gave its file; empty when it made none.
  const std::string& FileName() const { return fileName_; }

  /// The name the last `Run` chose first when a file of that name already
  /// existed (the file then has `FileName()`, a later second); empty otherwise.
  const std::string& TakenFileName() const { return takenFileName_; }

  /// Why the last `Run` made no file, for operations.log: the call, the path
  /// and the system's text, e.g. "write(/out/.incomplete-encrypted-Qx81aZ):
  /// File too large", so a full disk and a refused permission read
  /// differently. Empty after a `Run` that made its file.
  const std::string& FailureReason() const { return failureReason_; }

 protected:
  InventoryRecord* record_;  // not owned
  boost::filesystem::path linuxFolder_;
  boost::filesystem::path outputFolder_;
  FileHeader header_;

 private:
  std::string fileName_;
  std::string takenFileName_;
  std::string failureReason_;
};

}  // namespace dornaset
