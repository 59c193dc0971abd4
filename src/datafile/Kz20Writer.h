#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/InventoryRecord.h"

namespace dornaset {

// The KZ20 layout: little-endian int32/int64, time32 (the low 32 bits of a
// 64-bit time), length-prefixed strings, a fixed header, the body of the file
// type and the raw end marker "KZ20EOF". doc/kz20-format.md describes it byte
// by byte, with the encryption, for people who write a reader of their own;
// keep it in step with any change here. The decoder (Kz20Reader.h) must stay
// this writer's exact inverse.

inline constexpr char kKz20Magic[] = "KZ20";
inline constexpr char kKz20EndMarker[] = "KZ20EOF";
inline constexpr char kKz20WriterVersion[] = "1.0.0.1";

inline constexpr std::int32_t kHardwareFormatVersion = 10008;
inline constexpr std::int32_t kSoftwareFormatVersion = 10004;
inline constexpr std::int32_t kHardwareTypeCode = 12;
inline constexpr std::int32_t kSoftwareTypeCode = 1;

/// Longest text a string can carry; longer texts are cut to this many bytes
/// (by bytes, even inside a multi-byte character).
inline constexpr std::size_t kMaxEncodedTextLength = 4094;

/// The file form of a text: 0x00 for empty text; one length byte and the bytes
/// for 1 to 254 bytes; 0xFF, a little-endian uint16 length and the bytes for
/// 255 to 4094 bytes. The result is 1 to 4097 bytes long.
std::string EncodeString(std::string_view text);

/// The header bytes, its eleven fields in order (the times as time32).
std::string EncodeHeader(const FileHeader& header);

/// Header values of the two files. Each sets every field of `header` except
/// collectStartTime and collectEndTime, which the manager's `Collect` stamped:
/// magic "KZ20", the format version (10008 hardware, 10004 software), number1 0,
/// the type code (12, 1), writer version "1.0.0.1", number2 (5, 1), number3 1,
/// and hostName and uuid of record.machines.at(0). Throws std::out_of_range
/// when `record.machines` is empty.
///
/// A manager's `Write` is then two lines, e.g. for the hardware file:
///   FillHardwareHeader(header_, *record_);
///   return WriteHardwareFile(path, header_, *record_);
void FillHardwareHeader(FileHeader& header, const InventoryRecord& record);
void FillSoftwareHeader(FileHeader& header, const InventoryRecord& record);

/// Writes the plain hardware file: `header` as given, the hardware body of
/// `record` and the end marker. The file is created owner-only (0600) or
/// truncated; a symbolic link in its place is refused. Returns false when the
/// file cannot be created or not every byte reached it (a short or failed
/// write, a failed close, a disk that is full or a file-size limit); what was
/// written stays for the caller to remove.
/// Throws std::out_of_range when `record.machines` is empty; the file then
/// exists and is empty.
[[nodiscard]] bool WriteHardwareFile(const boost::filesystem::path& path, const FileHeader& header,
                                     const InventoryRecord& record);

/// Writes the plain software file: `header` as given, the software list and
/// the end marker. Creation, modes and failures as for WriteHardwareFile.
[[nodiscard]] bool WriteSoftwareFile(const boost::filesystem::path& path, const FileHeader& header,
                                     const std::vector<SoftwareInfo>& software);

}  // namespace dornaset
