#pragma once

#include <string>
#include <utility>

#include "datafile/CBaseInfoManager.h"

namespace dornaset {

/// The hardware inventory manager: seven collectors fill the record, `Write`
/// serialises it as the hardware KZ20 file (type code 12).
class CHWInfoManager : public CBaseInfoManager {
 public:
  using CBaseInfoManager::CBaseInfoManager;

  void Collect() override;
  [[nodiscard]] bool Write(ByteSink& sink) override;
  std::int32_t TypeCode() const override { return 12; }

  void CollectSystem(InventoryRecord& record);
  void CollectProcessors(InventoryRecord& record);
  void CollectMemory(InventoryRecord& record);
  void CollectPhysicalDisks(InventoryRecord& record);
  void CollectLogicalDisks(InventoryRecord& record);
  void CollectVideo(InventoryRecord& record);
  void CollectNetworkAdapters(InventoryRecord& record);
  void CollectOperatingSystem(MachineInfo& machine);
};

/// Name and version of the distribution described by the "os" file.
std::pair<std::string, std::string> DetectDistribution(const boost::filesystem::path& osFile);

/// The digit-and-full-stop parts of each space-separated field, joined by one space.
std::string ExtractVersionDigits(const std::string& text);

}  // namespace dornaset
