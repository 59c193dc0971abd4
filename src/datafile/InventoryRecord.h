#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dornaset {

// Plain records of one job's inventory. Texts are byte strings exactly as
// read from the Linux information folder; fields named textN/numberN are
// filled by nobody but are still part of the file layout.

struct MachineInfo {
  std::string manufacturer;
  std::string productName;
  std::string serialNumber;
  std::string osName;
  std::string text1;
  std::string text2;
  std::string text3;
  std::string text4;
  std::string osInstallDate;  // 14 digits, local time
  std::string flagText;       // written as "0" only when exactly "0", else "1"
  std::string text5;
  std::string domainName;
  std::string architecture;
  std::string osVersion;
  std::string hostName;
  std::string uuid;
};

struct ProcessorInfo {
  std::string name;
  std::int32_t clockMHz = 0;
  std::int32_t coreCount = 0;
};

struct MemoryInfo {
  std::string label;
  std::int32_t capacityKB = 0;
};

struct PhysicalDiskInfo {
  std::string model;
  std::int64_t size = 0;
  std::int32_t number1 = 0;
  std::int32_t number2 = 1;
  std::string text1;
  std::string text2;
  std::string text3;  // not written to the file
};

struct LogicalDiskInfo {
  std::string name;
  std::int64_t size = 0;
  std::int64_t freeSpace = 0;
  std::int32_t driveType = 3;
};

struct OpticalDriveInfo {
  std::string deviceName;
  std::string model;
};

struct VideoControllerInfo {
  std::string name;
  std::int32_t number1 = 0;
  std::int32_t number2 = 0;
  std::int32_t number3 = 0;
  std::int32_t number4 = 0;
};

struct NetworkAdapterInfo {
  std::int32_t number1 = 1;
  std::string description;
  std::string macAddress;
  std::string ipAddress;
  std::string subnetMask;
  std::string text1;
  std::string text2;
  std::string text3;
  std::string text4;
  std::int32_t number2 = 0;
};

struct SoftwareInfo {
  std::int64_t installTime = 0;
  std::string name;
  std::string text1;
  std::string version;
  std::string text2;
  std::int64_t number1 = 0;
  std::string text3;  // not written to the file
};

/// The hardware inventory of one job. Collectors only append, so each list
/// keeps the order in which its items were found, which is the file order.
struct InventoryRecord {
  std::vector<MachineInfo> machines;  // exactly one after the hardware collection
  std::vector<ProcessorInfo> processors;
  std::vector<MemoryInfo> memories;
  std::vector<PhysicalDiskInfo> physicalDisks;
  std::vector<LogicalDiskInfo> logicalDisks;
  std::vector<OpticalDriveInfo> opticalDrives;
  std::vector<VideoControllerInfo> videoControllers;
  std::vector<NetworkAdapterInfo> networkAdapters;
};

/// Values of a KZ20 file header. `Collect` sets the two times, `Write` the rest.
struct FileHeader {
  std::string magic;
  std::int32_t formatVersion = 0;
  std::int32_t number1 = 0;
  std::string hostName;
  std::int32_t typeCode = 0;
  std::string writerVersion;
  std::int32_t number2 = 0;
  std::int64_t collectStartTime = 0;
  std::int64_t collectEndTime = 0;
  std::int32_t number3 = 0;
  std::string uuid;
};

}  // namespace dornaset
