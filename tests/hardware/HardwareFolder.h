/*
 * Test helpers that make a temporary folder of named files and point a CHWInfoManager at it, with
 * an InventoryRecord for the manager to fill. A test builds a HardwareFolder, adds files with
 * With, calls one Collect method on manager() with record(), and then compares the text from
 * DescribeAll or DescribeRecord with expected lines. The Describe overloads flatten the fields
 * they name into one string per record, so one vector comparison checks a whole list and prints
 * all of it on failure.
 */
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
  // The manager reads from the folder itself, gets the folder's "out" subpath as its second path,
  // and holds the address of record_. That works only because dir_ and record_ are declared, and
  // so built, before manager_.
  HardwareFolder() : manager_(dir_.path(), dir_.path() / "out", &record_) {}

  // Returns the folder itself so that calls chain, as in folder.With("nic_eth0",
  // ...).With("ip_eth0", ...).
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
  // Declared last on purpose, because members are built in declaration order and the constructor
  // hands this one dir_'s path and record_'s address.
  CHWInfoManager manager_;
};

// One line per record, so a failing comparison shows every field at once.
inline std::string Describe(const ProcessorInfo& p) {
  return p.name + " | " + std::to_string(p.clockMHz) + " MHz | " + std::to_string(p.coreCount) + " cores";
}
inline std::string Describe(const PhysicalDiskInfo& d) {
  // The three text fields are joined with no separator inside the brackets, so "[]" means all
  // three are empty.
  return d.model + " | " + std::to_string(d.size) + " | " + std::to_string(d.number1) + " " +
         std::to_string(d.number2) + " [" + d.text1 + d.text2 + d.text3 + "]";
}
inline std::string Describe(const OpticalDriveInfo& d) { return d.deviceName + " | " + d.model; }
inline std::string Describe(const LogicalDiskInfo& d) {
  return d.name + " | " + std::to_string(d.size) + " | " + std::to_string(d.freeSpace) + " | " +
         std::to_string(d.driveType);
}
inline std::string Describe(const VideoControllerInfo& v) {
  // The four numbers are joined with no separator. Each std::to_string gives at least one
  // character, so "0000" can only mean that all four are 0.
  return v.name + " | " + std::to_string(v.number1) + std::to_string(v.number2) + std::to_string(v.number3) +
         std::to_string(v.number4);
}
inline std::string Describe(const NetworkAdapterInfo& n) {
  return std::to_string(n.number1) + " | " + n.description + " | " + n.macAddress + " | " + n.ipAddress + " | " +
         n.subnetMask + " | [" + n.text1 + n.text2 + n.text3 + n.text4 + "] " + std::to_string(n.number2);
}

inline std::string Describe(const MachineInfo& m) {
  std::string line;
  // Sixteen machine fields in a fixed order, each followed by " | ", so the line always ends with
  // a separator, even when every field is empty.
  for (const std::string* field :
       {&m.manufacturer, &m.productName, &m.serialNumber, &m.osName, &m.text1, &m.text2, &m.text3, &m.text4,
        &m.osInstallDate, &m.flagText, &m.text5, &m.domainName, &m.architecture, &m.osVersion, &m.hostName, &m.uuid}) {
    line += *field + " | ";
  }
  return line;
}
inline std::string Describe(const MemoryInfo& m) { return m.label + " | " + std::to_string(m.capacityKB); }

// Keeps the order of the records, so tests also check the order in which the manager appended
// them.
template <typename Record>
std::vector<std::string> DescribeAll(const std::vector<Record>& records) {
  std::vector<std::string> lines;
  for (const Record& r : records) lines.push_back(Describe(r));
  return lines;
}

/// Every record of every list, one line each, list by list.
inline std::vector<std::string> DescribeRecord(const InventoryRecord& r) {
  std::vector<std::string> lines;
  // Each list's name goes in before its lines. An empty list still shows, and a record can't pass
  // as belonging to the next list.
  const auto add = [&lines](const char* list, const std::vector<std::string>& described) {
    lines.push_back(list);
    lines.insert(lines.end(), described.begin(), described.end());
  };
  add("machines", DescribeAll(r.machines));
  add("processors", DescribeAll(r.processors));
  add("memories", DescribeAll(r.memories));
  add("physicalDisks", DescribeAll(r.physicalDisks));
  add("logicalDisks", DescribeAll(r.logicalDisks));
  add("opticalDrives", DescribeAll(r.opticalDrives));
  add("videoControllers", DescribeAll(r.videoControllers));
  add("networkAdapters", DescribeAll(r.networkAdapters));
  return lines;
}

}  // namespace dornaset::test
