#include "datafile/Kz20Writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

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

// The largest piece asked for at once: one software record of four texts of
// the longest form between a time and a number.
constexpr std::size_t kLargestPiece = 4 + 4 * (kMaxEncodedTextLength + 3) + 4;
// Bytes collected before they go to the sink: the whole file is never held,
// only this much of it. A multiple of the cipher block keeps the chunks whole
// blocks as often as the pieces allow.
constexpr std::size_t kChunkCapacity = std::size_t{64} * 1024;
static_assert(kLargestPiece <= kChunkCapacity);

// The bytes of one file on their way to the sink, a chunk at a time. Room is
// made for each piece beforehand, so a long list (the software body has one
// record per package) costs no growth checks per byte. After the sink failed
// nothing more is passed on.
class Output {
 public:
  explicit Output(ByteSink& sink) : sink_(sink), chunk_(new char[kChunkCapacity]) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Cursor Reserve(std::size_t size) {
    if (used_ + size > kChunkCapacity) Flush();
    Cursor cursor(chunk_.get() + used_);
    used_ += size;
    return cursor;
  }

  bool ok() const { return ok_; }

  /// Passes on what is left; true when every byte reached the sink.
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  void Flush() {
    if (used_ > 0 && ok_) ok_ = sink_.Write(chunk_.get(), used_);
    used_ = 0;
  }

  ByteSink& sink_;
  std::unique_ptr<char[]> chunk_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

void AppendInt32(Output& out, std::int32_t value) { out.Reserve(4).Int32(value); }
void AppendInt64(Output& out, std::int64_t value) { out.Reserve(8).Int64(value); }
void AppendTime32(Output& out, std::int64_t time) { out.Reserve(4).Time32(time); }
void AppendString(Output& out, std::string_view text) { out.Reserve(EncodedSize(text)).String(text); }
void AppendRaw(Output& out, std::string_view raw) { std::memcpy(out.Reserve(raw.size()).at(), raw.data(), raw.size()); }

// Only the exact text "0" keeps the flag off; anything else, the empty text
// that every collector leaves, included, is written as "1".
std::string_view FlagText(const std::string& flag) { return flag == "0" ? "0" : "1"; }

void FillHeader(FileHeader& header, const InventoryRecord& record, std::int32_t formatVersion, std::int32_t typeCode,
                std::int32_t number2) {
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

void AppendHardwareBody(Output& out, const InventoryRecord& record) {
  const MachineInfo& machine = record.machines.at(0);
  for (const std::string* text :
       {&machine.hostName, &machine.manufacturer, &machine.productName, &machine.serialNumber, &machine.uuid}) {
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
    for (const std::string* text :
         {&n.description, &n.macAddress, &n.ipAddress, &n.subnetMask, &n.text1, &n.text2, &n.text3, &n.text4}) {
      AppendString(out, *text);
    }
    AppendInt32(out, n.number2);
  }

  AppendInt32(out, 0);  // a section the record has no list for

  for (const std::string* text :
       {&machine.osName, &machine.text1, &machine.text2, &machine.text3, &machine.text4, &machine.osInstallDate}) {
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

void AppendHeader(Output& out, const FileHeader& header) {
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
}

// False as soon as the sink has failed: the rest would go nowhere.
bool AppendSoftwareBody(Output& out, const std::vector<SoftwareInfo>& software,
                        const std::function<std::size_t(std::size_t)>* waitFor) {
  AppendInt32(out, static_cast<std::int32_t>(software.size()));
  std::size_t final = waitFor == nullptr ? software.size() : 0;
  for (std::size_t i = 0; i < software.size(); ++i) {
    if (i >= final) final = (*waitFor)(i + 1);
    const SoftwareInfo& s = software[i];
    Cursor cursor =
        out.Reserve(4 + EncodedSize(s.name) + EncodedSize(s.text1) + EncodedSize(s.version) + EncodedSize(s.text2) + 4);
    cursor.Time32(s.installTime);
    cursor.String(s.name);
    cursor.String(s.text1);
    cursor.String(s.version);
    cursor.String(s.text2);
    cursor.Int32(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.number1))));
    if (!out.ok()) return false;
  }
  AppendInt32(out, 0);
  return true;
}

}  // namespace

std::string EncodeString(std::string_view text) {
  std::string out(EncodedSize(text), '\0');
  Cursor(out.data()).String(text);
  return out;
}

std::string EncodeHeader(const FileHeader& header) {
  StringSink bytes;
  Output out(bytes);
  AppendHeader(out, header);
  (void)out.Finish();  // memory takes everything
  return std::move(bytes.bytes);
}

void FillHardwareHeader(FileHeader& header, const InventoryRecord& record) {
  FillHeader(header, record, kHardwareFormatVersion, kHardwareTypeCode, 5);
}

void FillSoftwareHeader(FileHeader& header, const InventoryRecord& record) {
  FillHeader(header, record, kSoftwareFormatVersion, kSoftwareTypeCode, 1);
}

bool WriteHardwareFile(ByteSink& sink, const FileHeader& header, const InventoryRecord& record) {
  // The machine record is needed for the body; without it nothing is written.
  (void)record.machines.at(0);
  Output out(sink);
  AppendHeader(out, header);
  AppendHardwareBody(out, record);
  AppendRaw(out, kKz20EndMarker);
  return out.Finish();
}

namespace {

bool WriteSoftwareFile(ByteSink& sink, const FileHeader& header, const std::vector<SoftwareInfo>& software,
                       const std::function<std::size_t(std::size_t)>* waitFor) {
  Output out(sink);
  AppendHeader(out, header);
  if (!AppendSoftwareBody(out, software, waitFor)) return false;
  AppendRaw(out, kKz20EndMarker);
  return out.Finish();
}

}  // namespace

bool WriteSoftwareFile(ByteSink& sink, const FileHeader& header, const std::vector<SoftwareInfo>& software) {
  return WriteSoftwareFile(sink, header, software, nullptr);
}

bool WriteSoftwareFile(ByteSink& sink, const FileHeader& header, const std::vector<SoftwareInfo>& software,
                       const std::function<std::size_t(std::size_t)>& waitFor) {
  return WriteSoftwareFile(sink, header, software, &waitFor);
}

}  // namespace dornaset
