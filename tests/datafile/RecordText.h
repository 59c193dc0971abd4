/*
 * Turns the header, an inventory record and a software list into readable text. Each item takes
 * its own line, and values are separated by '|', so a gtest mismatch points at the differing item
 * and position.
 */
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "datafile/InventoryRecord.h"

namespace dornaset::test {

// Every field of the records as one text, so a comparison failure shows
// which field differs.

inline std::string ToText(const FileHeader& h) {
  std::ostringstream out;
  // The header gets name=value pairs, since it is a single item with many fields.
  out << "magic=" << h.magic << " formatVersion=" << h.formatVersion << " number1=" << h.number1
      << " hostName=" << h.hostName << " typeCode=" << h.typeCode << " writerVersion=" << h.writerVersion
      << " number2=" << h.number2 << " start=" << h.collectStartTime << " end=" << h.collectEndTime
      << " number3=" << h.number3 << " uuid=" << h.uuid;
  return out.str();
}

inline std::string ToText(const InventoryRecord& r) {
  std::ostringstream out;
  // One line per item, labeled with its kind, so a missing or extra item shows up as a missing or
  // extra line. Within a line, fields are matched by position, and an empty field shows as two
  // adjacent bars.
  for (const MachineInfo& m : r.machines) {
    out << "machine: " << m.manufacturer << '|' << m.productName << '|' << m.serialNumber << '|' << m.osName << '|'
        << m.text1 << '|' << m.text2 << '|' << m.text3 << '|' << m.text4 << '|' << m.osInstallDate << '|'
        << m.flagText << '|' << m.text5 << '|' << m.domainName << '|' << m.architecture << '|' << m.osVersion
        << '|' << m.hostName << '|' << m.uuid << '\n';
  }
  for (const ProcessorInfo& p : r.processors) {
    out << "processor: " << p.name << '|' << p.clockMHz << '|' << p.coreCount << '\n';
  }
  for (const MemoryInfo& m : r.memories) out << "memory: " << m.label << '|' << m.capacityKB << '\n';
  for (const PhysicalDiskInfo& d : r.physicalDisks) {
    out << "physical disk: " << d.model << '|' << d.size << '|' << d.number1 << '|' << d.number2 << '|' << d.text1
        << '|' << d.text2 << '|' << d.text3 << '\n';
  }
  for (const LogicalDiskInfo& d : r.logicalDisks) {
    out << "logical disk: " << d.name << '|' << d.size << '|' << d.freeSpace << '|' << d.driveType << '\n';
  }
  for (const OpticalDriveInfo& d : r.opticalDrives) out << "optical drive: " << d.deviceName << '|' << d.model << '\n';
  for (const VideoControllerInfo& v : r.videoControllers) {
    out << "video: " << v.name << '|' << v.number1 << '|' << v.number2 << '|' << v.number3 << '|' << v.number4 << '\n';
  }
  for (const NetworkAdapterInfo& a : r.networkAdapters) {
    out << "network adapter: " << a.number1 << '|' << a.description << '|' << a.macAddress << '|' << a.ipAddress
        << '|' << a.subnetMask << '|' << a.text1 << '|' << a.text2 << '|' << a.text3 << '|' << a.text4 << '|'
        << a.number2 << '\n';
  }
  return out.str();
}

// Software entries carry no kind label, since the list holds only one kind; each line starts with
// the install time.
inline std::string ToText(const std::vector<SoftwareInfo>& software) {
  std::ostringstream out;
  for (const SoftwareInfo& s : software) {
    out << s.installTime << '|' << s.name << '|' << s.text1 << '|' << s.version << '|' << s.text2 << '|'
        << s.number1 << '|' << s.text3 << '\n';
  }
  return out.str();
}

}  // namespace dornaset::test
