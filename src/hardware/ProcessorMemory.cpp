#include <set>
#include <vector>

#include "hardware/CHWInfoManager.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Pattern.h"
#include "linuxinfo/Text.h"

namespace dornaset {

void CHWInfoManager::CollectProcessors(InventoryRecord& record) {
  std::vector<std::int32_t> physicalIds;
  std::vector<std::string> modelNames;
  std::vector<std::int32_t> coreCounts;
  std::vector<std::int32_t> clockSpeeds;

  LineReader reader(InfoFilePath(linuxFolder_, "cpu"));
  std::string line;
  while (reader.Next(line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string value = Trim(std::string_view(line).substr(colon + 1));
    if (line.starts_with("physical id")) {
      physicalIds.push_back(ParseInt(value));
    } else if (line.starts_with("model name")) {
      modelNames.push_back(value);
    } else if (line.starts_with("cpu cores")) {
      coreCounts.push_back(ParseInt(value));
    } else if (line.starts_with("cpu MHz")) {
      // "2400.000" gives 2400: the fraction is dropped, not rounded.
      clockSpeeds.push_back(ParseInt(value));
    }
  }

  // Virtual machines and old kernels print no "physical id": one package then.
  if (physicalIds.empty()) physicalIds.push_back(0);

  // The cpuinfo blocks are per logical processor; the lists line up by
  // position, so block i gives the values of the package whose id it carries.
  std::set<std::int32_t> reported;
  for (std::size_t i = 0; i < physicalIds.size(); ++i) {
    const std::int32_t id = physicalIds[i];
    if (reported.count(id) != 0) continue;
    if (i >= modelNames.size()) continue;
    reported.insert(id);
    ProcessorInfo processor;
    processor.name = modelNames[i];
    processor.clockMHz = i < clockSpeeds.size() ? clockSpeeds[i] : 0;
    processor.coreCount = i < coreCounts.size() ? coreCounts[i] : 1;
    record.processors.push_back(std::move(processor));
  }
}

void CHWInfoManager::CollectMemory(InventoryRecord& record) {
  const std::string line = ReadFirstLine(InfoFilePath(linuxFolder_, "mem"));
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos || !line.starts_with("MemTotal")) return;

  static const Pattern kUnit("kB");
  MemoryInfo memory;
  memory.capacityKB = ParseInt(Trim(kUnit.ReplaceAll(std::string_view(line).substr(colon + 1), "")));
  record.memories.push_back(std::move(memory));
}

}  // namespace dornaset
