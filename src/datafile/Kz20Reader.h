#pragma once

#include <string_view>
#include <vector>

#include "datafile/InventoryRecord.h"

namespace dornaset {

enum class DataFileKind { kHardware, kSoftware };

/// The content of one KZ20 file, as the writer's inputs were.
struct DecodedDataFile {
  DataFileKind kind = DataFileKind::kHardware;
  FileHeader header;
  /// Hardware file: one machine (the fields the file carries; flagText is "0"
  /// or "1" as written) and every list. Software file: empty.
  InventoryRecord record;
  /// Software file: the packages in file order (text3 is not in the file and
  /// stays empty). Hardware file: empty.
  std::vector<SoftwareInfo> software;
};

/// Decodes the plain bytes of a hardware (format version 10008, type code 12)
/// or software (10004, 1) file. Times are time32 in the file and come back as
/// the unsigned 32-bit value (0 to 4294967295); software number1 comes back as
/// its signed 32-bit value.
///
/// Throws DataFileError with a one-line reason for anything the writer never
/// produces: a wrong magic, an unknown type, a value or string cut short, a
/// string length outside its form, a negative count or one that the remaining
/// bytes cannot hold, a non-zero count in a section that is always empty, a
/// layout constant with another value, a flag text other than "0" or "1", a
/// missing end marker or bytes after it. Counts are never trusted: nothing is
/// allocated beyond what the input bytes can fill.
DecodedDataFile DecodeDataFile(std::string_view bytes);

/// DecryptDataFile, then DecodeDataFile; throws DataFileError for either.
DecodedDataFile DecodeEncryptedDataFile(std::string_view cipher);

}  // namespace dornaset
