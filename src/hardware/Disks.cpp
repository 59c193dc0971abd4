#include <boost/algorithm/string/predicate.hpp>

#include <locale>

#include "hardware/CHWInfoManager.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Pattern.h"
#include "linuxinfo/Text.h"

namespace dornaset {
namespace {

// lsblk prints TYPE in lower case, but captures made with other tools or
// locales may not; the classic locale keeps the comparison to ASCII letters.
bool IsType(const std::string& type, const char* expected) {
  return boost::algorithm::iequals(type, expected, std::locale::classic());
}

}  // namespace

void CHWInfoManager::CollectPhysicalDisks(InventoryRecord& record) {
  // Each group is greedy, so a value holding a double quote is captured
  // whole, and the KNAME group reaches to the last double quote of the line.
  static const Pattern kPairs(R"re(TYPE="(.*)" MODEL="(.*)" SIZE="(.*)" KNAME="(.*)")re");

  LineReader reader(InfoFilePath(linuxFolder_, "physical_disk"));
  std::string line;
  std::vector<std::string> groups;
  while (reader.Next(line)) {
    if (!kPairs.Search(line, &groups)) continue;
    const std::string& type = groups[1];
    const std::string& model = groups[2];
    const std::string& size = groups[3];
    const std::string& kernelName = groups[4];
    if (IsType(type, "disk")) {
      PhysicalDiskInfo disk;
      disk.model = model;
      disk.size = ParseInt64(size);
      record.physicalDisks.push_back(std::move(disk));
    }
    if (IsType(type, "rom")) {
      OpticalDriveInfo drive;
      drive.deviceName = kernelName;
      drive.model = model;
      record.opticalDrives.push_back(std::move(drive));
    }
  }
}

void CHWInfoManager::CollectLogicalDisks(InventoryRecord& record) {
  constexpr std::size_t kSizeField = 2;
  constexpr std::size_t kAvailableField = 4;
  constexpr std::size_t kMountField = 6;

  LineReader reader(InfoFilePath(linuxFolder_, "logical_disk"));
  std::string line;
  if (!reader.Next(line)) return;  // the column header
  while (reader.Next(line)) {
    const std::vector<std::string> fields = SplitFields(line);
    // df breaks the line after a long device name, and blank lines have no
    // columns at all: such a line has no mount point to report.
    if (fields.size() <= kMountField) continue;
    LogicalDiskInfo disk;
    disk.name = fields[kMountField];
    disk.size = ParseInt64(fields[kSizeField]);
    disk.freeSpace = ParseInt64(fields[kAvailableField]);
    record.logicalDisks.push_back(std::move(disk));
  }
}

}  // namespace dornaset
