#pragma once

#include <vector>

#include "datafile/CBaseInfoManager.h"

namespace dornaset {

/// The software inventory manager: one record per line of "app", with install
/// times from "app_install" when it exists; `Write` serialises them as the
/// software KZ20 file (type code 1).
class CSWInfoManager : public CBaseInfoManager {
 public:
  using CBaseInfoManager::CBaseInfoManager;

  void Collect() override;
  [[nodiscard]] bool Write(ByteSink& sink) override;
  std::int32_t TypeCode() const override { return 1; }

  void CollectPackagesWithInstallLog(std::vector<SoftwareInfo>& list);
  void CollectPackagesWithInstallTimes(std::vector<SoftwareInfo>& list);

  const std::vector<SoftwareInfo>& Software() const { return software; }

  std::vector<SoftwareInfo> software;
};

}  // namespace dornaset
