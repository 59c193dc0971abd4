#include "datafile/Kz20Writer.h"

#include <algorithm>
#include <cstring>

#include "datafile/OwnerOnlyFile.h"

namespace dornaset {
namespace {

// Writes the encodings into room made beforehand, so a long list (the
// software body has one record per package) costs no growth checks per byte.
class Cursor {
 public:
  explicit Cursor(char* at) : at_(at) {}
  char* at() const { return at_; }

  void Int32(std::int32_t value) { Bytes(static_cast<std::uint32_t>(value), 4); }
  void Int64(std::int64_t value) { Bytes(static_cast<std::uint64_t>(value), 8); }
  // The format keeps 32 bits of a time; the high half is dropped, not clamped.
  void Time32(std::int64_t time) { Bytes(static_cast<std::uint64_t>(time) & 0xFFFFFFFFu, 4); }

  void String(std::string_view text) {
    const std::size_t n = std::min(text.size(), kMaxEncodedTextLength);
    if (n < 255) {
      *at_++ = static_cast<char>(n);
    } else {
      // 0xFF announces a 16-bit length; it never means 255 by itself.
      *at_++ = static_cast<char>(0xFF);
      Bytes(n, 2);
    }
    // The whole text, or its cut: a copy whose length the compiler knows to
    // be bounded becomes an inline block move, which is slow for the dozen
    // bytes of a package name; this way the common case calls memcpy.
    if (text.size() <= kMaxEncodedTextLength) {
      if (!text.empty()) std::memcpy(at_, text.data(), text.size());
    } else {
      std::memcpy(at_, text.data(), kMaxEncodedTextLength);
    }
    at_ += n;
  }

 private:
  // Little-endian, whatever the machine's own order.
  void Bytes(std::uint64_t bits, int count) {
    for (int i = 0; i < count; ++i) *at_++ = static_cast<char>((bits >> (8 * i)) & 0xFF);
  }

  char* at_;
};

std::size_t EncodedSize(std::string_view text) {
  const std::size_t n = std::min(text.size(), kMaxEncodedTextLength);
  return n + (n < 255 ? 1 : 3);
}

// Makes room for `size` bytes at the end of `out` and hands out a cursor there.
Cursor Extend(std::string& out, std::size_t size) {
  const std::size_t old = out.size();
  out.resize(old + size);
  return Cursor(out.data() + old);
}

void AppendInt32(std::string& out, std::int32_t value) { Extend(out, 4).Int32(value); }
void AppendInt64(std::string& out, std::int64_t value) { Extend(out, 8).Int64(value); }
void AppendTime32(std::string& out, std::int64_t time) { Extend(out, 4).Time32(time); }
void AppendString(std::string& out, std::string_view text) { Extend(out, EncodedSize(text)).String(text); }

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
  std::size_t size = 4 + 4;  // the count and the closing 0
  for (const SoftwareInfo& s : software) {
    size += 4 + EncodedSize(s.name) + EncodedSize(s.text1) + EncodedSize(s.version) + EncodedSize(s.text2) + 4;
  }
  out.reserve(out.size() + size + std::string_view(kKz20EndMarker).size());
  Cursor cursor = Extend(out, size);
  cursor.Int32(static_cast<std::int32_t>(software.size()));
  for (const SoftwareInfo& s : software) {
    cursor.Time32(s.installTime);
    cursor.String(s.name);
    cursor.String(s.text1);
    cursor.String(s.version);
    cursor.String(s.text2);
    cursor.Int32(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.number1))));
  }
  cursor.Int32(0);
}

bool WriteWhole(OwnerOnlyFile& file, const std::string& bytes) {
  const bool written = file.WriteAll(bytes.data(), bytes.size());
  const bool closed = file.Close();
  return written && closed;
}

}  // namespace

std::string EncodeString(std::string_view text) {
  std::string out;
  AppendString(out, text);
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
