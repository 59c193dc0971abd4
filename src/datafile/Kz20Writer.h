#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/ByteSink.h"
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
///   return WriteHardwareFile(sink, header_, *record_);
void FillHardwareHeader(FileHeader& header, const InventoryRecord& record);
void FillSoftwareHeader(FileHeader& header, const InventoryRecord& record);

/// Writes the plain hardware file into `sink`: `header` as given, the
/// hardware body of `record` and the end marker, a chunk of at most 64 KiB at
/// a time, so the whole file is never held in memory. Returns false when the
/// sink did not take every byte; nothing more is written after its first
/// failure. Throws std::out_of_range when `record.machines` is empty, before
/// anything is written.
[[nodiscard]] bool WriteHardwareFile(ByteSink& sink, const FileHeader& header, const InventoryRecord& record);

/// Writes the plain software file into `sink`: `header` as given, the
/// software list and the end marker. Chunks and failures as for
/// WriteHardwareFile.
[[nodiscard]] bool WriteSoftwareFile(ByteSink& sink, const FileHeader& header,
                                     const std::vector<SoftwareInfo>& software);

/// The same, for a list whose records are still being completed on another
/// thread: before it writes record i, the writer calls `waitFor(i + 1)`,
/// which returns once at least that many leading records are final, with
/// their number.
[[nodiscard]] bool WriteSoftwareFile(ByteSink& sink, const FileHeader& header,
                                     const std::vector<SoftwareInfo>& software,
                                     const std::function<std::size_t(std::size_t)>& waitFor);

}  // namespace dornaset
