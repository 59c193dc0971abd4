#pragma once

#include <boost/filesystem/path.hpp>

#include <memory>
#include <set>
#include <string>

#include "coordinator/CAbstractListener.h"
#include "datafile/InventoryRecord.h"

namespace dornaset {

class CHWInfoManager;
class CSWInfoManager;

/// The spine of one job: holds its folders and server settings, owns the
/// record and both managers while the job runs, runs the collection and the
/// upload, and fans every message out to its listeners. It is a listener
/// itself and writes what it hears to operations.log.
class CTransferCoordinator : public CAbstractListener {
 public:
  CTransferCoordinator();
  ~CTransferCoordinator();
  CTransferCoordinator(const CTransferCoordinator&) = delete;
  CTransferCoordinator& operator=(const CTransferCoordinator&) = delete;

  /// `listener` is not owned; it stays registered until `Cleanup`.
  void AddListener(CAbstractListener* listener);
  void Notify(const std::string& message, const KeyValueMap& values);

  /// The collection stage: both managers collect, write and encrypt into the
  /// output folder. True when both data files were made. A data file that
  /// could not be made is announced; file-system errors are thrown.
  bool RunCollection();

  /// The upload stage. True when the job is local only or every file reached
  /// the server; false after any announced failure.
  bool Upload();

  /// Ends a job: only the coordinator stays a listener; managers and record go.
  void Cleanup();

  void SendProgress(int uploaded, int total);

  /// Reads Config.ini (see ConfigPath) and makes the job's temporary output
  /// folder; nothing when Config.ini is missing.
  void LoadConfig();
  bool ConfigMissing() const;

  /// Appends one record to operations.log in the output folder; a log that
  /// cannot be opened drops the record.
  void WriteLog(const std::string& message);

  void OnMessage(const std::string& message) override;
  void OnEvent(const std::string& name, const KeyValueMap& values) override;

  // The dialog (or the CLI) sets the three folders before a job.
  void SetLinuxFolder(const boost::filesystem::path& folder) { linuxFolder_ = folder; }
  void SetOutputFolder(const boost::filesystem::path& folder) { outputFolder_ = folder; }
  void SetExecutableFolder(const boost::filesystem::path& folder) { executableFolder_ = folder; }
  /// Reads the configuration from this file instead of executable folder / "Config.ini".
  void SetConfigPath(const boost::filesystem::path& path) { configPath_ = path; }

  const boost::filesystem::path& LinuxFolder() const { return linuxFolder_; }
  const boost::filesystem::path& OutputFolder() const { return outputFolder_; }
  const boost::filesystem::path& ExecutableFolder() const { return executableFolder_; }
  /// The configuration in effect: the path set with SetConfigPath; else
  /// "Config.ini" in the executable folder when it exists; else
  /// $XDG_CONFIG_HOME/dornaset/Config.ini (~/.config/dornaset/Config.ini
  /// without that variable) when it exists; else the one beside the
  /// executable, which then counts as missing.
  boost::filesystem::path ConfigPath() const;
  const std::string& ServerHost() const { return serverHost_; }
  const std::string& ServerPort() const { return serverPort_; }
  bool UseHttps() const { return useHttps_; }
  const std::string& UserName() const { return userName_; }
  const std::string& Password() const { return password_; }

  const InventoryRecord* Record() const { return record_.get(); }
  const CHWInfoManager* HardwareManager() const { return hardwareManager_.get(); }
  const CSWInfoManager* SoftwareManager() const { return softwareManager_.get(); }
  const std::set<CAbstractListener*>& Listeners() const { return listeners_; }

 private:
  boost::filesystem::path linuxFolder_;
  boost::filesystem::path outputFolder_;
  boost::filesystem::path executableFolder_;
  boost::filesystem::path configPath_;  // empty: executable folder / "Config.ini"
  std::string serverHost_;
  std::string serverPort_;
  bool useHttps_ = false;
  std::string userName_;
  std::string password_;
  std::unique_ptr<InventoryRecord> record_;
  std::unique_ptr<CHWInfoManager> hardwareManager_;
  std::unique_ptr<CSWInfoManager> softwareManager_;
  std::set<CAbstractListener*> listeners_;  // not owned
};

}  // namespace dornaset
