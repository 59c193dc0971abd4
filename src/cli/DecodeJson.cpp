/*
 * Implements `decode`. ReadDataFile loads the whole file after checking that it is a regular file
 * within a size limit, and DecodeEncryptedDataFile decrypts and parses it. The result is then
 * written as indented JSON. JsonObject opens an object when constructed and closes it when
 * destroyed, so the scope of each object decides where its braces fall. Header, Hardware and
 * Software add members in file order, and Array nests one JsonObject per element.
 */
#include "cli/DecodeJson.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include <sys/stat.h>

#include "datafile/DataFileError.h"
#include "datafile/Kz20Reader.h"
#include "os/Os.h"

namespace dornaset {
namespace {

// Writes one JSON object member per call; the first member of each object has
// no leading comma. Nesting is written by the caller in the order of the file.
class JsonObject {
 public:
  // The brace opens on construction and closes in the destructor, so every member must be written
  // while the object is alive. Destroying it also writes the closing line at its own indent.
  JsonObject(std::ostream& out, int indent) : out_(out), indent_(indent) { out_ << '{'; }
  ~JsonObject() { out_ << '\n' << std::string(indent_, ' ') << '}'; }
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  void Text(const char* name, const std::string& value) { Key(name) << JsonText(value); }
  void Number(const char* name, long long value) { Key(name) << value; }
  // The first member is preceded by a newline only, later ones by a comma and a newline. The
  // stream is returned so the caller writes the value, which may be a nested object or array.
  std::ostream& Key(const char* name) {
    out_ << (first_ ? "\n" : ",\n") << std::string(indent_ + 2, ' ') << '"' << name << "\": ";
    first_ = false;
    return out_;
  }
  int Indent() const { return indent_; }

 private:
  std::ostream& out_;
  int indent_;
  bool first_ = true;
};

// Elements are indented 4 past the parent, one level deeper than its keys. Each element's
// JsonObject is destroyed at the end of its loop pass, closing it before the next comma. An empty
// vector prints as [] on the key's line.
template <typename Item, typename Fields>
void Array(JsonObject& parent, const char* name, const std::vector<Item>& items, Fields fields) {
  std::ostream& out = parent.Key(name);
  out << '[';
  const int indent = parent.Indent() + 4;
  for (std::size_t i = 0; i < items.size(); ++i) {
    out << (i == 0 ? "\n" : ",\n") << std::string(indent, ' ');
    JsonObject element(out, indent);
    fields(element, items[i]);
  }
  // The closing bracket is placed at the indent of the parent's keys.
  if (!items.empty()) out << '\n' << std::string(parent.Indent() + 2, ' ');
  out << ']';
}

// The nested object is indented 2 past its parent and closes when `o` leaves scope at the end of
// the function.
void Header(JsonObject& parent, const FileHeader& h) {
  std::ostream& out = parent.Key("header");
  JsonObject o(out, parent.Indent() + 2);
  o.Text("magic", h.magic);
  o.Number("formatVersion", h.formatVersion);
  o.Number("number1", h.number1);
  o.Text("hostName", h.hostName);
  o.Number("typeCode", h.typeCode);
  o.Text("writerVersion", h.writerVersion);
  o.Number("number2", h.number2);
  o.Number("collectStartTime", h.collectStartTime);
  o.Number("collectEndTime", h.collectEndTime);
  o.Number("number3", h.number3);
  o.Text("uuid", h.uuid);
}

void Machine(JsonObject& parent, const MachineInfo& m) {
  std::ostream& out = parent.Key("machine");
  JsonObject o(out, parent.Indent() + 2);
  o.Text("manufacturer", m.manufacturer);
  o.Text("productName", m.productName);
  o.Text("serialNumber", m.serialNumber);
  o.Text("osName", m.osName);
  o.Text("text1", m.text1);
  o.Text("text2", m.text2);
  o.Text("text3", m.text3);
  o.Text("text4", m.text4);
  o.Text("osInstallDate", m.osInstallDate);
  o.Text("flagText", m.flagText);
  o.Text("text5", m.text5);
  o.Text("domainName", m.domainName);
  o.Text("architecture", m.architecture);
  o.Text("osVersion", m.osVersion);
  o.Text("hostName", m.hostName);
  o.Text("uuid", m.uuid);
}

void Hardware(JsonObject& o, const InventoryRecord& r) {
  // Only the first machine entry is printed; with none, the "machine" key is absent.
  if (!r.machines.empty()) Machine(o, r.machines.front());
  Array(o, "processors", r.processors, [](JsonObject& e, const ProcessorInfo& p) {
    e.Text("name", p.name);
    e.Number("clockMHz", p.clockMHz);
    e.Number("coreCount", p.coreCount);
  });
  Array(o, "memories", r.memories, [](JsonObject& e, const MemoryInfo& m) {
    e.Text("label", m.label);
    e.Number("capacityKB", m.capacityKB);
  });
  Array(o, "physicalDisks", r.physicalDisks, [](JsonObject& e, const PhysicalDiskInfo& d) {
    e.Text("model", d.model);
    e.Number("size", d.size);
    e.Number("number1", d.number1);
    e.Number("number2", d.number2);
    e.Text("text1", d.text1);
    e.Text("text2", d.text2);
  });
  Array(o, "logicalDisks", r.logicalDisks, [](JsonObject& e, const LogicalDiskInfo& d) {
    e.Text("name", d.name);
    e.Number("size", d.size);
    e.Number("freeSpace", d.freeSpace);
    e.Number("driveType", d.driveType);
  });
  Array(o, "opticalDrives", r.opticalDrives, [](JsonObject& e, const OpticalDriveInfo& d) {
    e.Text("deviceName", d.deviceName);
    e.Text("model", d.model);
  });
  Array(o, "videoControllers", r.videoControllers, [](JsonObject& e, const VideoControllerInfo& v) {
    e.Text("name", v.name);
    e.Number("number1", v.number1);
    e.Number("number2", v.number2);
    e.Number("number3", v.number3);
    e.Number("number4", v.number4);
  });
  Array(o, "networkAdapters", r.networkAdapters, [](JsonObject& e, const NetworkAdapterInfo& n) {
    e.Number("number1", n.number1);
    e.Text("description", n.description);
    e.Text("macAddress", n.macAddress);
    e.Text("ipAddress", n.ipAddress);
    e.Text("subnetMask", n.subnetMask);
    e.Text("text1", n.text1);
    e.Text("text2", n.text2);
    e.Text("text3", n.text3);
    e.Text("text4", n.text4);
    e.Number("number2", n.number2);
  });
}

void Software(JsonObject& o, const std::vector<SoftwareInfo>& software) {
  Array(o, "software", software, [](JsonObject& e, const SoftwareInfo& s) {
    e.Number("installTime", s.installTime);
    e.Text("name", s.name);
    e.Text("text1", s.text1);
    e.Text("version", s.version);
    e.Text("text2", s.text2);
    e.Number("number1", s.number1);
  });
}

// No data file comes near this size; anything larger is not one.
constexpr std::size_t kMaxDataFileBytes = std::size_t{256} * 1024 * 1024;

// The whole file, read only when it is a regular file of a plausible size:
// a folder, a FIFO or a device named by mistake gets a reason instead of an
// exception, a hang or an endless read. Empty when all went well.
std::string ReadDataFile(const boost::filesystem::path& file, std::string& bytes) {
  os::Error why;
  const os::Fd fd = os::OpenRegular(file, &why);
  if (!fd.IsOpen()) {
    // The open itself worked, but what it found is no file to read.
    if (why.call == "fstat" && (why.code == EISDIR || why.code == EINVAL)) return "not a regular file";
    return std::strerror(why.code);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return std::strerror(errno);
  // The size is checked before reading so an oversized file is refused without being read.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxDataFileBytes) return "larger than any data file";
  // Reads in 64 KiB pieces into a stack buffer.
  char buffer[65536];
  for (;;) {
    const ssize_t got = os::ReadSome(fd.Get(), buffer, sizeof buffer);
    if (got < 0) return std::strerror(errno);
    // End of file with no error: the empty reason means success.
    if (got == 0) return {};
    // Checked again against the bytes actually read, so a file that grows after fstat still stops
    // at the limit.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxDataFileBytes) return "larger than any data file";
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool DecodeToJson(const boost::filesystem::path& file, std::ostream& out, std::ostream& err) {
  std::string cipher;
  // A non-empty reason from ReadDataFile means nothing was decoded.
  if (const std::string why = ReadDataFile(file, cipher); !why.empty()) {
    err << "dornaset-cli: cannot read " << ShownText(file.string()) << ": " << why << '\n';
    return false;
  }
  DecodedDataFile decoded;
  try {
    // Only DataFileError is turned into a one-line reason; any other exception leaves this
    // function.
    decoded = DecodeEncryptedDataFile(cipher);
  } catch (const DataFileError& e) {
    err << "dornaset-cli: " << ShownText(file.string()) << ": " << e.what() << '\n';
    return false;
  }
  {
    JsonObject root(out, 0);
    const bool hardware = decoded.kind == DataFileKind::kHardware;
    // Any kind other than hardware is printed as a software file.
    root.Text("file", hardware ? "hardware" : "software");
    Header(root, decoded.header);
    if (hardware) {
      Hardware(root, decoded.record);
    } else {
      Software(root, decoded.software);
    }
  }
  out << '\n';
  return true;
}

}  // namespace dornaset
