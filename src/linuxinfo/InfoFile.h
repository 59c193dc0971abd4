#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/KeyValueMap.h"
#include "os/Os.h"

namespace dornaset {

/// The path of the file `name` (plain ASCII) inside the Linux information folder.
/// Makes no existence test.
boost::filesystem::path InfoFilePath(const boost::filesystem::path& folder, const std::string& name);

/// The most characters of one line that any reader keeps: a capture's longest
/// real line (a processor's flag list) is under 1 KiB, so a line this long is
/// damage or a hostile file. What lies past it is skipped without being held.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;

/// Reads a file of the Linux information folder one line at a time, as text
/// mode does: a line ends at a line feed, which is not kept, and a carriage
/// return right before that line feed is dropped too. A last line without a
/// line feed is still a line.
///
/// The file is opened beneath its folder (the path's parent, which may itself
/// be reached through symbolic links): a symbolic link is followed only when it
/// resolves inside that folder, and the check and the open are one step. A
/// link that leads outside reads as a missing file, and the job's log notes it
/// once. Only regular files are read: a missing file, a folder, a FIFO, a
/// device or anything else gives no lines, so a capture can never make the job
/// block or read forever. Opening a file is where a stop request of the job
/// takes effect (JobStopped).
class LineReader {
 public:
  explicit LineReader(const boost::filesystem::path& path);
  /// Reads a file that is already open, for files outside the folder (the
  /// configuration file); a closed `file` gives no lines.
  explicit LineReader(os::Fd file);
  /// Reads only the lines of `file` that begin at or after `begin` and before
  /// `end`; `begin` is the start of a line and `end` too, or the file's size.
  LineReader(os::Fd file, std::uint64_t begin, std::uint64_t end);
  ~LineReader();
  LineReader(LineReader&&) noexcept = default;
  LineReader& operator=(LineReader&&) noexcept = default;

  /// Whether the file could be opened as a regular file.
  bool IsOpen() const { return file_.IsOpen(); }

  /// Stores the next line in `line`; false at the end of the file (or when the
  /// file could not be opened or read). At most `maxLength` characters are
  /// kept (never more than kMaxLineLength) and the rest of the physical line
  /// is skipped.
  bool Next(std::string& line, std::size_t maxLength = kMaxLineLength);

 private:
  bool Fill(bool skipping);

  os::Fd file_;
  std::unique_ptr<char[]> buffer_;  // kReadChunk bytes, not zeroed: a folder has hundreds of small files
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t position_ = 0;  // in the file, of the byte after the buffer's
  std::uint64_t limit_;         // where this reader's part of the file ends
  bool atEnd_ = false;
};

/// The lines of a file of the folder as up to `parts` readers of consecutive
/// pieces, so that the pieces can be read at once on several threads: read one
/// after the other, they give exactly the lines one LineReader gives. Each
/// piece begins at the start of a line and holds about `minimumBytes` or more;
/// a smaller file, or one without a line feed near a cut, keeps fewer pieces.
/// A missing file gives one reader without lines. The file is opened once.
std::vector<LineReader> SplitLineReaders(const boost::filesystem::path& path, std::size_t parts,
                                         std::uint64_t minimumBytes);

/// The number of lines of a file of the folder, and the bytes of the file not
/// counting its line feeds (so at least the bytes of its lines), counted in
/// one pass without taking the lines apart: enough to size what a later
/// reading of the lines fills.
struct LineCount {
  std::size_t lines = 0;
  std::size_t bytes = 0;
};
LineCount CountLines(const boost::filesystem::path& path);

/// The first line of the file as LineReader gives it (untrimmed, at most
/// kMaxLineLength characters); empty for a missing or empty file. Reads no
/// further than that line, however long it is.
std::string FirstLineOf(const boost::filesystem::path& path);

/// `Trim` of the first line of the file (of its first kMaxLineLength
/// characters); empty for a missing or empty file. Reads no further than that.
std::string ReadFirstLine(const boost::filesystem::path& path);

/// The "key: value" lines of the file. Lines without a colon are skipped; key
/// and value are trimmed; only the first colon splits; the last line of a
/// repeated key wins. A line is read into a 512-byte buffer: characters past
/// the 511th are dropped and reading goes on with the next line; a NUL byte
/// ends the line's text.
KeyValueMap ReadKeyValueFile(const boost::filesystem::path& path);

/// Whether an entry of that name exists inside its folder, of any kind. A
/// dangling symbolic link counts as absent, as the file system reports it, and
/// so does a link leading outside the folder (noted once, as LineReader does).
bool EntryExists(const boost::filesystem::path& path);

/// The names of the folder's direct entries, sorted byte-wise. Empty when the
/// folder cannot be listed.
std::vector<std::string> ListFolder(const boost::filesystem::path& folder);

}  // namespace dornaset
