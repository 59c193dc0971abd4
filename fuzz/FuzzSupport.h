#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dornaset::fuzz {

/// Between two files of a packed folder. It holds a NUL and the byte 0xFF,
/// which no UTF-8 text contains, so captured text never splits by accident,
/// while a file may still hold NUL or 0xFF bytes on their own.
inline constexpr std::string_view kFileSeparator{"\0\xff\0\xff", 4};

/// A packed folder: its files as (name, content), in input order. Each file is
/// its name, a NUL byte and its content; files are separated by
/// kFileSeparator. A part without a NUL, or whose name could not be a plain
/// file name (empty, ".", "..", holding "/" or longer than 255 bytes), is
/// dropped. A name given twice keeps its last content.
std::vector<std::pair<std::string, std::string>> UnpackFolder(std::string_view packed);

/// The inverse of UnpackFolder for well-formed files.
std::string PackFolder(const std::vector<std::pair<std::string, std::string>>& files);

/// A private folder for one fuzzing process, made under the system
/// temporary directory and removed with everything in it at exit.
const boost::filesystem::path& ScratchFolder();

/// Makes `folder` hold exactly the unpacked files (any earlier content goes).
void WriteFolder(const boost::filesystem::path& folder, std::string_view packed);

void WriteFileBytes(const boost::filesystem::path& path, std::string_view bytes);
std::string ReadFileBytes(const boost::filesystem::path& path);

/// The names of the folder's direct entries.
std::vector<std::string> FolderEntries(const boost::filesystem::path& folder);

/// Sends standard output to /dev/null: the encryption traces every file it
/// makes there, which would bury libFuzzer's own report (on standard error).
void SilenceStandardOutput();

/// Ends the process through abort() with `what` on standard error, so
/// libFuzzer records the input as a crash. For broken invariants that are
/// not memory errors (a failed round trip, a plain file left behind).
[[noreturn]] void Fault(const std::string& what);

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace dornaset::fuzz
