#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

#include "datafile/InventoryRecord.h"

namespace dornaset {

/// The life of one data file: collect, write the plain KZ20 file to a unique
/// temporary path, name it, encrypt it into the output folder and remove the
/// plain file. Subclasses supply the collection, the body and the type code.
class CBaseInfoManager {
 public:
  /// `record` is not owned; the coordinator's record outlives the manager.
  CBaseInfoManager(boost::filesystem::path linuxFolder, boost::filesystem::path outputFolder,
                   InventoryRecord* record);
  virtual ~CBaseInfoManager();
  CBaseInfoManager(const CBaseInfoManager&) = delete;
  CBaseInfoManager& operator=(const CBaseInfoManager&) = delete;

  /// Collect, write, name, encrypt and remove the plain file. True when the
  /// complete encrypted file is in the output folder; false when writing or
  /// encrypting failed, in which case no partial data file is left behind.
  /// File-system errors (no temporary directory, a plain file that cannot be
  /// removed) are thrown as boost::filesystem::filesystem_error; the plain
  /// file is removed on every way out.
  virtual bool Run();

  /// Fills the inventory and stamps collectStartTime/collectEndTime.
  virtual void Collect() = 0;

  /// Writes the plain KZ20 file to `path`, created owner-only. False when the
  /// file could not be created or written completely.
  [[nodiscard]] virtual bool Write(const boost::filesystem::path& path) = 0;

  /// Encrypts `source` into `target`, then deletes `source`. True when the
  /// encryption succeeded; on failure the incomplete target is removed.
  [[nodiscard]] virtual bool EncryptAndRemove(const boost::filesystem::path& source,
                                              const boost::filesystem::path& target);

  /// "KZ-0-<type code, two digits><local time %Y%m%d%H%M%S>.dat", at the time of naming.
  virtual std::string MakeFileName();

  /// 12 for hardware, 1 for software.
  virtual std::int32_t TypeCode() const = 0;

  const FileHeader& Header() const { return header_; }

  /// The name given by the last `Run`; empty before it got that far.
  const std::string& FileName() const { return fileName_; }

 protected:
  InventoryRecord* record_;  // not owned
  boost::filesystem::path linuxFolder_;
  boost::filesystem::path outputFolder_;
  FileHeader header_;

 private:
  std::string fileName_;
};

}  // namespace dornaset
