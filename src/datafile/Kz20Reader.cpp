/*
 * Turns the plain bytes of a KZ20 file back into the header, machine record and lists that the
 * writer took in, and rejects any layout the writer never makes. A private Cursor walks the bytes
 * once, front to back; each of its reads checks the remaining length first and throws
 * DataFileError naming the field and its offset. DecodeDataFile reads the header, picks the
 * hardware or software body from the format version and type code, and then requires the end
 * marker to close the input exactly. The reads follow the writer's order field by field, so any
 * change to one side must be made on the other.
 */
#include "datafile/Kz20Reader.h"

#include <cstdint>
#include <string>

#include "datafile/DataFileError.h"
#include "datafile/Encryption.h"
#include "datafile/Kz20Writer.h"

namespace dornaset {
namespace {

// Smallest encoded size of one element of each list: every string takes at
// least its length byte. A count is checked against these before any element
// is read, so a hostile count fails at once instead of looping or allocating.
constexpr std::size_t kMinProcessor = 1 + 4 + 4;
// A logical disk's minimum counts its trailing -1 constant, and a network adapter's counts its
// eight strings as one byte each.
constexpr std::size_t kMinMemory = 1 + 4;
constexpr std::size_t kMinPhysicalDisk = 1 + 8 + 4 + 4 + 1 + 1;
constexpr std::size_t kMinLogicalDisk = 1 + 8 + 8 + 4 + 4;
constexpr std::size_t kMinOpticalDrive = 1 + 1;
constexpr std::size_t kMinVideoController = 1 + 4 * 4;
constexpr std::size_t kMinNetworkAdapter = 4 + 8 * 1 + 4;
constexpr std::size_t kMinSoftware = 4 + 4 * 1 + 4;

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return bytes_.size() - offset_; }

  [[noreturn]] void Fail(const std::string& reason, std::size_t at) const {
    throw DataFileError(reason + " at offset " + std::to_string(at));
  }

  // Builds the value least significant byte first; for example, the bytes 0x10 0x27 0x00 0x00 give
  // 10000.
  std::uint64_t Little(std::size_t size, const char* what) {
    Need(size, what);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[offset_ + i])) << (8 * i);
    }
    offset_ += size;
    return value;
  }

  // Reinterprets the four bytes as two's complement, so FF FF FF FF reads as -1, which the logical
  // disk constant depends on.
  std::int32_t Int32(const char* what) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Little(4, what)));
  }
  std::int64_t Int64(const char* what) { return static_cast<std::int64_t>(Little(8, what)); }
  // Stays unsigned, so a stored time can never come back negative.
  std::int64_t Time32(const char* what) { return static_cast<std::int64_t>(Little(4, what)); }

  // A length byte of 0xFF is followed by a 16-bit length; a long length below 255 or above
  // kMaxEncodedTextLength is refused. The reported offset is where the string began, not where its
  // length went wrong.
  std::string String(const char* what) {
    const std::size_t start = offset_;
    std::size_t length = static_cast<std::size_t>(Little(1, what));
    if (length == 0xFF) {
      length = static_cast<std::size_t>(Little(2, what));
      if (length < 0xFF || length > kMaxEncodedTextLength) {
        Fail(std::string("long string length ") + std::to_string(length) + " out of range 255-4094 in " + what,
             start);
      }
    }
    Need(length, what);
    std::string text(bytes_.substr(offset_, length));
    offset_ += length;
    return text;
  }

  /// A list's element count, bounded by what the remaining bytes can hold.
  std::size_t Count(const char* what, std::size_t minElementSize) {
    const std::size_t start = offset_;
    const std::int32_t count = Int32(what);
    if (count < 0) Fail("negative count " + std::to_string(count) + " of " + what, start);
    // Dividing the remaining bytes avoids an overflowing product; with 90 bytes left and 9 per
    // processor, any count above 10 fails before an element is read.
    if (static_cast<std::size_t>(count) > remaining() / minElementSize) {
      Fail("count " + std::to_string(count) + " of " + what + " exceeds what the remaining " +
               std::to_string(remaining()) + " bytes can hold",
           start);
    }
    return static_cast<std::size_t>(count);
  }

  void EmptySection(const char* what) {
    const std::size_t start = offset_;
    const std::int32_t count = Int32(what);
    if (count != 0) Fail("non-zero count " + std::to_string(count) + " in the always empty " + what, start);
  }

  void Constant(std::int32_t expected, const char* what) {
    const std::size_t start = offset_;
    const std::int32_t value = Int32(what);
    if (value != expected) {
      Fail(std::string(what) + " is " + std::to_string(value) + " instead of " + std::to_string(expected), start);
    }
  }

  void EmptyString(const char* what) {
    const std::size_t start = offset_;
    if (!String(what).empty()) Fail(std::string(what) + " is not empty", start);
  }

  // Comparing only the bytes that are present tells wrong content ("missing end marker") apart
  // from a correct but short tail, which Need then reports as truncated.
  void EndMarker() {
    const std::string_view marker = kKz20EndMarker;
    const std::size_t start = offset_;
    const std::string_view rest = bytes_.substr(offset_, marker.size());
    if (rest != marker.substr(0, rest.size())) Fail("missing end marker KZ20EOF", start);
    Need(marker.size(), "end marker");
    offset_ += marker.size();
    // Anything after the marker is an error, so the marker has to be the file's last bytes.
    if (remaining() > 0) Fail(std::to_string(remaining()) + " bytes after KZ20EOF", offset_);
  }

 private:
  void Need(std::size_t size, const char* what) const {
    if (remaining() < size) Fail(std::string("truncated ") + what, offset_);
  }

  std::string_view bytes_;
  std::size_t offset_ = 0;
};

// Checks the magic's length byte and text against the raw input before the Cursor reads the header
// fields. Only as many bytes as exist are compared, so a correct but short prefix gets past this
// check and then fails as truncated.
FileHeader ReadHeader(Cursor& in, std::string_view bytes) {
  const std::string magic = std::string("\x04", 1) + kKz20Magic;
  const std::string_view start = bytes.substr(0, magic.size());
  if (start != std::string_view(magic).substr(0, start.size())) {
    throw DataFileError("wrong magic: not a plain KZ20 file");
  }
  FileHeader header;
  header.magic = in.String("header magic");
  header.formatVersion = in.Int32("header format version");
  header.number1 = in.Int32("header number1");
  header.hostName = in.String("header host name");
  header.typeCode = in.Int32("header type code");
  header.writerVersion = in.String("header writer version");
  header.number2 = in.Int32("header number2");
  header.collectStartTime = in.Time32("header collection start time");
  header.collectEndTime = in.Time32("header collection end time");
  header.number3 = in.Int32("header number3");
  header.uuid = in.String("header uuid");
  return header;
}

void ReadHardwareBody(Cursor& in, InventoryRecord& record) {
  // The machine is appended first and filled in two stages, because its identity strings come
  // before the lists and its OS strings come after them.
  MachineInfo& m = record.machines.emplace_back();
  m.hostName = in.String("machine host name");
  m.manufacturer = in.String("machine manufacturer");
  m.productName = in.String("machine product name");
  m.serialNumber = in.String("machine serial number");
  m.uuid = in.String("machine uuid");

  for (std::size_t n = in.Count("processors", kMinProcessor); n > 0; --n) {
    ProcessorInfo& p = record.processors.emplace_back();
    p.name = in.String("processor name");
    p.clockMHz = in.Int32("processor clock");
    p.coreCount = in.Int32("processor core count");
  }
  for (std::size_t n = in.Count("memories", kMinMemory); n > 0; --n) {
    MemoryInfo& mem = record.memories.emplace_back();
    mem.label = in.String("memory label");
    mem.capacityKB = in.Int32("memory capacity");
  }
  for (std::size_t n = in.Count("physical disks", kMinPhysicalDisk); n > 0; --n) {
    PhysicalDiskInfo& d = record.physicalDisks.emplace_back();
    d.model = in.String("physical disk model");
    d.size = in.Int64("physical disk size");
    d.number1 = in.Int32("physical disk number1");
    d.number2 = in.Int32("physical disk number2");
    d.text1 = in.String("physical disk text1");
    d.text2 = in.String("physical disk text2");
  }
  for (std::size_t n = in.Count("logical disks", kMinLogicalDisk); n > 0; --n) {
    LogicalDiskInfo& d = record.logicalDisks.emplace_back();
    d.name = in.String("logical disk name");
    d.size = in.Int64("logical disk size");
    d.freeSpace = in.Int64("logical disk free space");
    d.driveType = in.Int32("logical disk drive type");
    in.Constant(-1, "logical disk end constant");
  }
  for (std::size_t n = in.Count("optical drives", kMinOpticalDrive); n > 0; --n) {
    OpticalDriveInfo& d = record.opticalDrives.emplace_back();
    d.deviceName = in.String("optical drive device name");
    d.model = in.String("optical drive model");
  }
  for (std::size_t n = in.Count("video controllers", kMinVideoController); n > 0; --n) {
    VideoControllerInfo& v = record.videoControllers.emplace_back();
    v.name = in.String("video controller name");
    v.number1 = in.Int32("video controller number1");
    v.number2 = in.Int32("video controller number2");
    v.number3 = in.Int32("video controller number3");
    v.number4 = in.Int32("video controller number4");
  }
  for (std::size_t n = in.Count("network adapters", kMinNetworkAdapter); n > 0; --n) {
    NetworkAdapterInfo& a = record.networkAdapters.emplace_back();
    a.number1 = in.Int32("network adapter number1");
    a.description = in.String("network adapter description");
    a.macAddress = in.String("network adapter MAC address");
    a.ipAddress = in.String("network adapter IP address");
    a.subnetMask = in.String("network adapter subnet mask");
    a.text1 = in.String("network adapter text1");
    a.text2 = in.String("network adapter text2");
    a.text3 = in.String("network adapter text3");
    a.text4 = in.String("network adapter text4");
    a.number2 = in.Int32("network adapter number2");
  }
  // The section that has no list in the record must have a zero count.
  in.EmptySection("section 9");

  m.osName = in.String("OS name");
  m.text1 = in.String("OS text1");
  m.text2 = in.String("OS text2");
  m.text3 = in.String("OS text3");
  m.text4 = in.String("OS text4");
  m.osInstallDate = in.String("OS install date");
  const std::size_t flagAt = in.offset();
  m.flagText = in.String("flag text");
  // Only "0" or "1" is accepted here, because the writer's FlagText never produces anything else.
  if (m.flagText != "0" && m.flagText != "1") in.Fail("flag text is neither \"0\" nor \"1\"", flagAt);
  m.text5 = in.String("OS text5");
  m.domainName = in.String("domain name");
  m.architecture = in.String("architecture");
  m.osVersion = in.String("OS version");
  // The two reserved strings and the closing 0 always follow the OS version in the writer's
  // hardware body.
  in.EmptyString("OS summary reserved text");
  in.EmptyString("OS summary reserved text");
  in.Constant(0, "OS summary end constant");

  // Sections 11 and 12 are the two trailing zero counts that close the hardware body.
  in.EmptySection("section 11");
  in.EmptySection("section 12");
}

void ReadSoftwareBody(Cursor& in, std::vector<SoftwareInfo>& software) {
  for (std::size_t n = in.Count("software", kMinSoftware); n > 0; --n) {
    SoftwareInfo& s = software.emplace_back();
    // The time is widened unsigned and number1 is read signed, so a written value of -1 comes back
    // as -1.
    s.installTime = in.Time32("software install time");
    s.name = in.String("software name");
    s.text1 = in.String("software text1");
    s.version = in.String("software version");
    s.text2 = in.String("software text2");
    s.number1 = in.Int32("software number1");
  }
  // A zero count after the packages closes the software body before the end marker.
  in.Constant(0, "software trailer");
}

}  // namespace

DecodedDataFile DecodeDataFile(std::string_view bytes) {
  Cursor in(bytes);
  DecodedDataFile file;
  file.header = ReadHeader(in, bytes);
  const FileHeader& h = file.header;
  // Both the format version and the type code must match one kind; a hardware version paired with
  // the software code, for example, counts as unknown.
  if (h.formatVersion == kHardwareFormatVersion && h.typeCode == kHardwareTypeCode) {
    file.kind = DataFileKind::kHardware;
    ReadHardwareBody(in, file.record);
  } else if (h.formatVersion == kSoftwareFormatVersion && h.typeCode == kSoftwareTypeCode) {
    file.kind = DataFileKind::kSoftware;
    ReadSoftwareBody(in, file.software);
  } else {
    throw DataFileError("unknown type: format version " + std::to_string(h.formatVersion) + ", type code " +
                        std::to_string(h.typeCode));
  }
  // The end marker is checked only after a body has been read in full, so that any bytes the body
  // leaves unread make it fail.
  in.EndMarker();
  return file;
}

// The decrypted string is a temporary that lasts through the decode, and the result holds copies
// of every text, so nothing in it refers to that buffer.
DecodedDataFile DecodeEncryptedDataFile(std::string_view cipher) { return DecodeDataFile(DecryptDataFile(cipher)); }

}  // namespace dornaset
