#include "hardware/CHWInfoManager.h"

#include "common/Clock.h"

namespace dornaset {

void CHWInfoManager::Collect() {
  header_.collectStartTime = Now();
  if (record_ != nullptr) {
    InventoryRecord& record = *record_;
    CollectSystem(record);
    CollectProcessors(record);
    CollectMemory(record);
    CollectPhysicalDisks(record);
    CollectLogicalDisks(record);
    CollectVideo(record);
    CollectNetworkAdapters(record);
  }
  header_.collectEndTime = Now();
}

bool CHWInfoManager::Write(const boost::filesystem::path& /*path*/) {
  // Filled in once the KZ20 writer is available.
  return false;
}

}  // namespace dornaset
