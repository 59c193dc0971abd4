#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <vector>

#include "datafile/CBaseInfoManager.h"
#include "linuxinfo/InfoFile.h"
#include "software/PackageKeys.h"

namespace dornaset {

/// The software inventory manager: one record per line of "app", with install
/// times from "app_install" when it exists; `Write` serialises them as the
/// software KZ20 file (type code 1).
class CSWInfoManager : public CBaseInfoManager {
 public:
  using CBaseInfoManager::CBaseInfoManager;
  ~CSWInfoManager() override;

  /// As for every manager; the install times are converted while the file
  /// is being written, rather than before.
  bool Run() override;

  /// Starts the collection early: opens the package list on this thread
  /// (where a stop of the job and the job's notes take effect) and reads it
  /// on another, so that the reading overlaps with the hardware collection.
  /// Collect takes up what it read. Converts no local times (see
  /// InstallTimes), so the other collection may. Without it, Collect starts
  /// the collection itself.
  void StartReading();

  void Collect() override;
  [[nodiscard]] bool Write(ByteSink& sink) override;
  std::int32_t TypeCode() const override { return 1; }
  // A record per package: the largest file of a job by far.
  bool EncryptsAlongside() const override { return true; }

  void CollectPackagesWithInstallLog(std::vector<SoftwareInfo>& list);
  void CollectPackagesWithInstallTimes(std::vector<SoftwareInfo>& list);

  const std::vector<SoftwareInfo>& Software() const { return software; }

  std::vector<SoftwareInfo> software;

 private:
  // The records of "app" (from `first` on in the list) and the slot of each
  // record's package key, kAbsent for a line without one.
  struct PackageList {
    std::size_t first = 0;
    PackageKeys keys{0, 0};
    std::vector<std::size_t> slotOfRecord;
  };

  struct InstallDates;

  static PackageList ReadPackageList(LineReader& packages, const LineCount& app, std::vector<SoftwareInfo>& list);
  InstallDates PrepareInstallDates(std::size_t keys);
  // Reads the log for the last install date of each key of `dates.packages`.
  void FindLastInstallDates(InstallDates& dates);
  // Sets the install times of the list's records in order; `converted`,
  // when given, learns how many records are final as it goes.
  static void ConvertInstallTimes(const InstallDates& dates, std::vector<SoftwareInfo>& list,
                                  std::atomic<std::size_t>* converted);

  bool withInstallLog_ = false;
  bool overlapWriting_ = false;            // within Run
  LineCount appCount_;                     // of "app", when the reading started
  std::atomic<std::size_t> converted_{0};  // records of `software` that are final
  // Last, so that they are waited for before what their threads use goes.
  std::future<PackageList> reading_;  // the package list being read on another thread
  std::future<void> converting_;      // the install times being converted on another thread
};

}  // namespace dornaset
