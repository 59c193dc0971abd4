#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datafile/InventoryRecord.h"
#include "hardware/CHWInfoManager.h"
#include "support/TempDir.h"

namespace dornaset::test {

/// A Linux information folder made of the given files, with a hardware
/// manager and an empty record over it.
class HardwareFolder {
 public:
  HardwareFolder() : manager_(dir_.path(), dir_.path() / "out", &record_) {}

  HardwareFolder& With(const std::string& name, std::string_view content) {
    dir_.Write(name, content);
    return *this;
  }

  const boost::filesystem::path& path() const { return dir_.path(); }
  CHWInfoManager& manager() { return manager_; }
  InventoryRecord& record() { return record_; }

 private:
  TempDir dir_;
  InventoryRecord record_;
  CHWInfoManager manager_;
};

// One line per record, so a failing comparison shows every field at once.
inline std::string Describe(const ProcessorInfo& p) {
  return p.name + " | " + std::to_string(p.clockMHz) + " MHz | " + std::to_string(p.coreCount) + " cores";
}
inline std::string Describe(const PhysicalDiskInfo& d) {
  return d.model + " | " + std::to_string(d.size) + " | " + std::to_string(d.number1) + " " +
         std::to_string(d.number2) + " [" + d.text1 + d.text2 + d.text3 + "]";
}
inline std::string Describe(const OpticalDriveInfo& d) { return d.deviceName + " | " + d.model; }
inline std::string Describe(const LogicalDiskInfo& d) {
  return d.name + " | " + std::to_string(d.size) + " | " + std::to_string(d.freeSpace) + " | " +
         std::to_string(d.driveType);
}
inline std::string Describe(const VideoControllerInfo& v) {
  return v.name + " | " + std::to_string(v.number1) + std::to_string(v.number2) + std::to_string(v.number3) +
         std::to_string(v.number4);
}
inline std::string Describe(const NetworkAdapterInfo& n) {
  return std::to_string(n.number1) + " | " + n.description + " | " + n.macAddress + " | " + n.ipAddress + " | " +
         n.subnetMask + " | [" + n.text1 + n.text2 + n.text3 + n.text4 + "] " + std::to_string(n.number2);
}

template <typename Record>
std::vector<std::string> DescribeAll(const std::vector<Record>& records) {
  std::vector<std::string> lines;
  for (const Record& r : records) lines.push_back(Describe(r));
  return lines;
}

}  // namespace dornaset::test
