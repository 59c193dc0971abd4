#include "hardware/CHWInfoManager.h"

#include "common/Clock.h"
#include "datafile/Kz20Writer.h"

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

bool CHWInfoManager::Write(ByteSink& sink) {
  // Without a record there is nothing to write; a record without its machine
  // is thrown as std::out_of_range by the header helper, before anything is written.
  if (record_ == nullptr) return false;
  FillHardwareHeader(header_, *record_);
  return WriteHardwareFile(sink, header_, *record_);
}

}  // namespace dornaset
