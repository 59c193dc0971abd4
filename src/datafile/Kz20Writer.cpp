#include "datafile/Kz20Writer.h"

#include <algorithm>

#include "datafile/OwnerOnlyFile.h"

namespace dornaset {
namespace {

void AppendInt32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

void AppendInt64(std::string& out, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// The format keeps 32 bits of a time; the high half is dropped, not clamped.
void AppendTime32(std::string& out, std::int64_t time) {
  AppendInt32(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(time))));
}

void AppendString(std::string& out, std::string_view text) { out += EncodeString(text); }

// Only the exact text "0" keeps the flag off; anything else, the empty text
// that every collector leaves, included, is written as "1".
std::string_view FlagText(const std::string& flag) { return flag == "0" ? "0" : "1"; }

void FillHeader(FileHeader& header, const InventoryRecord& record, std::int32_t formatVersion,
                std::int32_t typeCode, std::int32_t number2) {
  const MachineInfo& machine = record.machines.at(0);
  header.magic = kKz20Magic;
  header.formatVersion = formatVersion;
  header.number1 = 0;
  header.hostName = machine.hostName;
  header.typeCode = typeCode;
  header.writerVersion = kKz20WriterVersion;
  header.number2 = number2;
  header.number3 = 1;
  header.uuid = machine.uuid;
}

void AppendHardwareBody(std::string& out, const InventoryRecord& record) {
  const MachineInfo& machine = record.machines.at(0);
  for (const std::string* text : {&machine.hostName, &machine.manufacturer, &machine.productName,
                                  &machine.serialNumber, &machine.uuid}) {
    AppendString(out, *text);
  }

  AppendInt32(out, static_cast<std::int32_t>(record.processors.size()));
  for (const ProcessorInfo& p : record.processors) {
    AppendString(out, p.name);
    AppendInt32(out, p.clockMHz);
    AppendInt32(out, p.coreCount);
  }

  AppendInt32(out, static_cast<std::int32_t>(record.memories.size()));
  for (const MemoryInfo& m : record.memories) {
    AppendString(out, m.label);
    AppendInt32(out, m.capacityKB);
  }

  AppendInt32(out, static_cast<std::int32_t>(record.physicalDisks.size()));
  for (const PhysicalDiskInfo& d : record.physicalDisks) {
    AppendString(out, d.model);
    AppendInt64(out, d.size);
    AppendInt32(out, d.number1);
    AppendInt32(out, d.number2);
    AppendString(out, d.text1);
    AppendString(out, d.text2);
  }

  AppendInt32(out, static_cast<std::int32_t>(record.logicalDisks.size()));
  for (const LogicalDiskInfo& d : record.logicalDisks) {
    AppendString(out, d.name);
    AppendInt64(out, d.size);
    AppendInt64(out, d.freeSpace);
    AppendInt32(out, d.driveType);
    AppendInt32(out, -1);  // a constant of the layout after every logical disk
  }

  AppendInt32(out, static_cast<std::int32_t>(record.opticalDrives.size()));
  for (const OpticalDriveInfo& d : record.opticalDrives) {
    AppendString(out, d.deviceName);
    AppendString(out, d.model);
  }

  AppendInt32(out, static_cast<std::int32_t>(record.videoControllers.size()));
  for (const VideoControllerInfo& v : record.videoControllers) {
    AppendString(out, v.name);
    AppendInt32(out, v.number1);
    AppendInt32(out, v.number2);
    AppendInt32(out, v.number3);
    AppendInt32(out, v.number4);
  }

  AppendInt32(out, static_cast<std::int32_t>(record.networkAdapters.size()));
  for (const NetworkAdapterInfo& n : record.networkAdapters) {
    AppendInt32(out, n.number1);
    for (const std::string* text : {&n.description, &n.macAddress, &n.ipAddress, &n.subnetMask, &n.text1,
                                    &n.text2, &n.text3, &n.text4}) {
      AppendString(out, *text);
    }
    AppendInt32(out, n.number2);
  }

  AppendInt32(out, 0);  // a section the record has no list for

  for (const std::string* text : {&machine.osName, &machine.text1, &machine.text2, &machine.text3,
                                  &machine.text4, &machine.osInstallDate}) {
    AppendString(out, *text);
  }
  AppendString(out, FlagText(machine.flagText));
  for (const std::string* text : {&machine.text5, &machine.domainName, &machine.architecture, &machine.osVersion}) {
    AppendString(out, *text);
  }
  AppendString(out, "");
  AppendString(out, "");
  AppendInt32(out, 0);

  AppendInt32(out, 0);  // two more sections without a list
  AppendInt32(out, 0);
}

void AppendSoftwareBody(std::string& out, const std::vector<SoftwareInfo>& software) {
  AppendInt32(out, static_cast<std::int32_t>(software.size()));
  for (const SoftwareInfo& s : software) {
    AppendTime32(out, s.installTime);
    AppendString(out, s.name);
    AppendString(out, s.text1);
    AppendString(out, s.version);
    AppendString(out, s.text2);
    AppendInt32(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.number1))));
  }
  AppendInt32(out, 0);
}

bool WriteWhole(OwnerOnlyFile& file, const std::string& bytes) {
  const bool written = file.WriteAll(bytes.data(), bytes.size());
  const bool closed = file.Close();
  return written && closed;
}

}  // namespace

std::string EncodeString(std::string_view text) {
  const std::size_t n = std::min(text.size(), kMaxEncodedTextLength);
  std::string out;
  out.reserve(n + 3);
  if (n < 255) {
    out.push_back(static_cast<char>(n));
  } else {
    // 0xFF announces a 16-bit length; it never means 255 by itself.
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
  }
  out.append(text.substr(0, n));
  return out;
}

std::string EncodeHeader(const FileHeader& header) {
  std::string out;
  AppendString(out, header.magic);
  AppendInt32(out, header.formatVersion);
  AppendInt32(out, header.number1);
  AppendString(out, header.hostName);
  AppendInt32(out, header.typeCode);
  AppendString(out, header.writerVersion);
  AppendInt32(out, header.number2);
  AppendTime32(out, header.collectStartTime);
  AppendTime32(out, header.collectEndTime);
  AppendInt32(out, header.number3);
  AppendString(out, header.uuid);
  return out;
}

void FillHardwareHeader(FileHeader& header, const InventoryRecord& record) {
  FillHeader(header, record, kHardwareFormatVersion, kHardwareTypeCode, 5);
}

void FillSoftwareHeader(FileHeader& header, const InventoryRecord& record) {
  FillHeader(header, record, kSoftwareFormatVersion, kSoftwareTypeCode, 1);
}

bool WriteHardwareFile(const boost::filesystem::path& path, const FileHeader& header, const InventoryRecord& record) {
  OwnerOnlyFile file(path);
  if (!file.IsOpen()) return false;
  // The machine record is needed for the body; without it nothing is written
  // and the created file stays empty.
  (void)record.machines.at(0);
  std::string bytes = EncodeHeader(header);
  AppendHardwareBody(bytes, record);
  bytes += kKz20EndMarker;
  return WriteWhole(file, bytes);
}

bool WriteSoftwareFile(const boost::filesystem::path& path, const FileHeader& header,
                       const std::vector<SoftwareInfo>& software) {
  OwnerOnlyFile file(path);
  if (!file.IsOpen()) return false;
  std::string bytes = EncodeHeader(header);
  AppendSoftwareBody(bytes, software);
  bytes += kKz20EndMarker;
  return WriteWhole(file, bytes);
}

}  // namespace dornaset
