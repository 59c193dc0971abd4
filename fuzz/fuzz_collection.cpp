// A whole Linux information folder (packed, see FuzzSupport.h) through both
// managers' Run: every collector, the KZ20 writer and the encryption. Each
// data file must then decrypt and decode, and writing the decoded file again
// must give the same plain bytes; nothing may be written to the temporary
// directory, and nothing but the two data files to the output folder.
#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "datafile/Encryption.h"
#include "datafile/Kz20Reader.h"
#include "datafile/Kz20Writer.h"
#include "hardware/CHWInfoManager.h"
#include "software/CSWInfoManager.h"

namespace dornaset::fuzz {
namespace fs = boost::filesystem;
namespace {

std::string Cut(const std::string& text) { return text.substr(0, kMaxEncodedTextLength); }

const fs::path& LinuxFolder() {
  static const fs::path folder = ScratchFolder() / "linux";
  return folder;
}
const fs::path& OutputFolder() {
  static const fs::path folder = ScratchFolder() / "out";
  return folder;
}
const fs::path& TemporaryFolder() {
  static const fs::path folder = ScratchFolder() / "tmp";
  return folder;
}

// Decodes the encrypted file the manager made and writes it again; the plain
// bytes must agree.
DecodedDataFile DecodeAndCompare(const CBaseInfoManager& manager, const char* kind) {
  const fs::path file = OutputFolder() / manager.FileName();
  const std::string plain = DecryptDataFile(ReadFileBytes(file));
  DecodedDataFile decoded = DecodeDataFile(plain);
  StringSink again;
  const bool written = decoded.kind == DataFileKind::kHardware
                           ? WriteHardwareFile(again, decoded.header, decoded.record)
                           : WriteSoftwareFile(again, decoded.header, decoded.software);
  if (!written || again.bytes != plain) Fault(std::string(kind) + " file does not survive a round trip");
  fs::remove(file);
  return decoded;
}

}  // namespace
}  // namespace dornaset::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace dornaset::fuzz;
  SilenceStandardOutput();
  boost::filesystem::create_directory(TemporaryFolder());
  boost::filesystem::create_directory(OutputFolder());
  // The managers must not write to the system temporary directory; a private
  // one shows whether they do.
  ::setenv("TMPDIR", TemporaryFolder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dornaset;
  using namespace dornaset::fuzz;
  WriteFolder(LinuxFolder(), AsText(data, size));

  InventoryRecord record;
  CHWInfoManager hardware(LinuxFolder(), OutputFolder(), &record);
  if (!hardware.Run()) Fault("the hardware data file was not made");
  CSWInfoManager software(LinuxFolder(), OutputFolder(), &record);
  if (!software.Run()) Fault("the software data file was not made");
  if (!FolderEntries(TemporaryFolder()).empty()) Fault("a file was written to the temporary directory");
  if (FolderEntries(OutputFolder()).size() != 2) Fault("the output folder holds more than the two data files");

  const DecodedDataFile hw = DecodeAndCompare(hardware, "hardware");
  if (record.machines.size() != 1 || hw.record.processors.size() != record.processors.size() ||
      hw.record.memories.size() != record.memories.size() ||
      hw.record.physicalDisks.size() != record.physicalDisks.size() ||
      hw.record.logicalDisks.size() != record.logicalDisks.size() ||
      hw.record.opticalDrives.size() != record.opticalDrives.size() ||
      hw.record.videoControllers.size() != record.videoControllers.size() ||
      hw.record.networkAdapters.size() != record.networkAdapters.size()) {
    Fault("the hardware file does not hold the collected lists");
  }
  const MachineInfo& machine = record.machines.front();
  if (hw.header.hostName != Cut(machine.hostName) || hw.header.uuid != Cut(machine.uuid) ||
      hw.record.machines.front().osName != Cut(machine.osName)) {
    Fault("the hardware file does not hold the collected machine");
  }

  const DecodedDataFile sw = DecodeAndCompare(software, "software");
  if (sw.software.size() != software.Software().size()) Fault("the software file does not hold the packages");
  return 0;
}
