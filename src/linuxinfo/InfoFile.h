#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "common/KeyValueMap.h"

namespace dornaset {

/// The path of the file `name` (plain ASCII) inside the Linux information folder.
/// Makes no existence test.
boost::filesystem::path InfoFilePath(const boost::filesystem::path& folder, const std::string& name);

/// Reads a file of the Linux information folder one line at a time, as text
/// mode does: a line ends at a line feed, which is not kept, and a carriage
/// return right before that line feed is dropped too. A last line without a
/// line feed is still a line.
///
/// Only regular files are read (symbolic links are followed). A missing file,
/// a folder, a FIFO, a device or anything else gives no lines: a capture must
/// never make the job block or read forever.
class LineReader {
 public:
  explicit LineReader(const boost::filesystem::path& path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// Whether the file could be opened as a regular file.
  bool IsOpen() const { return fd_ >= 0; }

  /// Stores the next line in `line`; false at the end of the file (or when the
  /// file could not be opened or read). With `maxLength` set, at most that many
  /// characters are kept and the rest of the physical line is skipped.
  bool Next(std::string& line, std::size_t maxLength = std::string::npos);

 private:
  bool Fill();

  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
};

/// `Trim` of the first line of the file; empty for a missing or empty file.
std::string ReadFirstLine(const boost::filesystem::path& path);

/// The "key: value" lines of the file. Lines without a colon are skipped; key
/// and value are trimmed; only the first colon splits; the last line of a
/// repeated key wins. A line is read into a 512-byte buffer: characters past
/// the 511th are dropped and reading goes on with the next line; a NUL byte
/// ends the line's text.
KeyValueMap ReadKeyValueFile(const boost::filesystem::path& path);

/// Whether an entry of that name exists, of any kind (a dangling symbolic link
/// counts as absent, as the file system reports it).
bool EntryExists(const boost::filesystem::path& path);

/// The names of the folder's direct entries, sorted byte-wise. Empty when the
/// folder cannot be listed.
std::vector<std::string> ListFolder(const boost::filesystem::path& folder);

}  // namespace dornaset
