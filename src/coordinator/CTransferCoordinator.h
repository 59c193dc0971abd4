#pragma once

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/CAbstractListener.h"
#include "datafile/InventoryRecord.h"

namespace dornaset {

class CHWInfoManager;
class CSWInfoManager;

/// A failure that stops a job before it starts (no temporary folder, for
/// example). `what()` is the sentence the operator reads; `Reason()` is the
/// library's own text for the log and standard error.
class JobError : public std::runtime_error {
 public:
  JobError(const std::string& message, std::string reason) : std::runtime_error(message), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

/// The answer to an input check: no problem, or the system's message for the
/// operator and a one-line English reason naming the path and what is wrong.
struct InputCheck {
  enum class Problem { kNone, kNoLinuxInfo, kNoOutputFolder };
  Problem problem = Problem::kNone;
  std::string message;  // the system's own text, e.g. "Linux情報が存在しない。確認ください。"
  std::string reason;   // e.g. "/data/host1: no \"os\" file in it"

  explicit operator bool() const { return problem != Problem::kNone; }
};

/// How a job ended, for the front end to present.
struct JobOutcome {
  bool ok = false;                                 // every stage succeeded
  bool stopped = false;                            // the operator stopped it
  bool local = true;                               // no configuration: nothing was to be delivered
  std::vector<std::string> failures;               // the messages that named each failure, in order
  std::vector<boost::filesystem::path> dataFiles;  // the files this job made, under their final names
  std::string deliveredTo;                         // the server folder they went to, when delivered
  std::string hostName;                            // the machine the record describes
  boost::filesystem::path outputFolder;
};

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

  /// The input checks of a job, in the order a front end asks them: the Linux
  /// information folder must be a folder with an entry "os"; the output
  /// folder must be a writable folder.
  InputCheck CheckLinuxFolder() const;
  InputCheck CheckOutputFolder() const;

  /// One whole job after its input checks: `presenter` (not owned) is
  /// registered as a listener and also hears the two messages that are not
  /// logged ("準備完了" before, "出力完了しました。" once both data files are
  /// made); then collection, upload and clean-up. A failure of any stage is
  /// announced, and a data file that could not be made is announced last, so
  /// the last message names it. Nothing escapes: a failure raised inside a
  /// stage ends that stage as failed.
  JobOutcome RunJob(CAbstractListener& presenter);

  /// Asks the running job to stop, from any thread: a transfer is aborted,
  /// no further request is sent, and the collection stops at the next file it
  /// reads. Reset when the next job starts.
  void RequestStop() { stopRequested_.store(true); }
  bool StopRequested() const { return stopRequested_.load(); }

  /// `listener` is not owned; it stays registered until `Cleanup`.
  void AddListener(CAbstractListener* listener);
  void Notify(const std::string& message, const KeyValueMap& values);

  /// The collection stage: both managers collect, write and encrypt into the
  /// output folder. True when both data files were made. A data file that
  /// could not be made is logged with its cause and kept for `RunJob` to
  /// announce after the upload (`PendingFailures`).
  bool RunCollection();
  const std::vector<std::string>& PendingFailures() const { return pendingFailures_; }

  /// The upload stage. True when the job is local only or every file reached
  /// the server (each one looked up there after its PUT, at its full size);
  /// false after any announced failure. Only the named, authenticated server
  /// gets a request; no file on it is replaced (a taken name gives the local
  /// file the next free second, see DataFiles). Throws JobStopped when the
  /// operator stops the job: no request is sent after that.
  bool Upload();

  /// One limit for the whole upload stage, every request of it together
  /// (the connect and low-speed limits of each request apply as well).
  static constexpr std::chrono::seconds kDefaultNetworkTimeout{600};
  void SetNetworkTimeout(std::chrono::seconds limit) { networkTimeout_ = limit; }
  std::chrono::seconds NetworkTimeout() const { return networkTimeout_; }

  /// Ends a job: only the coordinator stays a listener; managers and record go.
  void Cleanup();

  void SendProgress(int uploaded, int total);

  /// Announces a failure of this job: notified like any message, and kept
  /// for the job's outcome.
  void NotifyFailure(const std::string& message);

  /// Reads Config.ini (see ConfigPath) and makes the job's
  /// temporary output folder (unless `KeepOutputFolder`); nothing when
  /// Config.ini is missing. Throws JobError when the temporary folder cannot
  /// be made.
  void LoadConfig();
  /// True when no configuration is in effect: none was found, or the job is
  /// local only.
  bool ConfigMissing() const;

  /// Jobs without any configuration, wherever a Config.ini may be found:
  /// nothing is read from it and nothing is uploaded.
  void SetLocalOnly(bool localOnly) { localOnly_ = localOnly; }
  /// A job with a configuration keeps the output folder set with
  /// `SetOutputFolder` instead of getting a temporary one: its data files and
  /// operations.log stay where the operator chose, and go up from there.
  void KeepOutputFolder(bool keep) { keepOutputFolder_ = keep; }

  /// Appends one record to operations.log in the output folder; a log that
  /// cannot be opened drops the record.
  void WriteLog(const std::string& message);

  /// Why a stage failed, as one log-only record (call, path, status or the
  /// library's text; never a password). It also goes to the reason handler,
  /// so a front end without the log at hand can show it.
  void LogReason(const std::string& reason);
  void SetReasonHandler(std::function<void(const std::string&)> handler) { reasonHandler_ = std::move(handler); }

  /// The data files this job made, in the order they were made, under their
  /// current names. Only these are uploaded: other "KZ" files that happen to
  /// lie in the output folder are never this job's to send.
  /// A data file renamed because its name was taken on the server is listed
  /// under its new name.
  const std::vector<boost::filesystem::path>& DataFiles() const { return dataFiles_; }
  /// For a job whose data files were made elsewhere (a re-send, a test).
  void SetDataFiles(std::vector<boost::filesystem::path> files) { dataFiles_ = std::move(files); }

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
  std::vector<boost::filesystem::path> dataFiles_;
  std::size_t dataFilesMeant_ = 0;            // by the last collection, whether made or not
  std::vector<std::string> pendingFailures_;  // data files not made, announced at the end of the job
  std::vector<std::string> failures_;         // every failure announced in this job
  std::atomic<bool> stopRequested_{false};
  std::string deliveredTo_;  // the hour folder's URL after a complete upload
  bool localOnly_ = false;
  bool keepOutputFolder_ = false;
  std::function<void(const std::string&)> reasonHandler_;
  std::chrono::seconds networkTimeout_ = kDefaultNetworkTimeout;
};

}  // namespace dornaset
