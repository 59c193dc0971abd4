#include "linuxinfo/InfoFile.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include <sys/stat.h>

#include "common/JobContext.h"
#include "linuxinfo/Text.h"

namespace dornaset {
namespace fs = boost::filesystem;

namespace {

// Large enough that a read call per chunk costs little against handling its
// bytes, small enough to stay in the processor's cache.
constexpr std::size_t kReadChunk = 64 * 1024;

// The folder and the entry's name: the path's parent (the current folder for
// a bare name) and its last component.
struct FolderEntry {
  fs::path folder;
  std::string name;
};

FolderEntry SplitPath(const fs::path& path) {
  FolderEntry entry{path.parent_path(), path.filename().string()};
  if (entry.folder.empty()) entry.folder = ".";
  return entry;
}

// A refusal that the operator should hear about: the entry is there, but
// reading it would have meant leaving the folder. Anything else (a missing
// file, a folder, a FIFO) reads as missing without a word, as it always has.
void NoteRefusedLink(const fs::path& path, const std::string& name, const os::Error& why) {
  const char* reason = nullptr;
  if (why.code == EXDEV) {
    reason = "a symbolic link leading outside the Linux information folder";
  } else if (why.code == ELOOP) {
    reason = "a symbolic link that does not resolve inside the Linux information folder";
  } else {
    return;
  }
  NoteOnce("outside-link:" + path.string(), name + ": " + reason + "; not read");
}

// Opens a file of the Linux information folder beneath its folder.
os::Fd OpenInfoFile(const fs::path& path) {
  ThrowIfStopped();
  const FolderEntry entry = SplitPath(path);
  const os::Fd folder = os::OpenFolder(entry.folder);
  if (!folder.IsOpen()) return os::Fd();
  os::Error why;
  os::Fd file = os::OpenRegularBeneath(folder.Get(), entry.name, &why);
  if (!file.IsOpen()) NoteRefusedLink(path, entry.name, why);
  return file;
}

}  // namespace

fs::path InfoFilePath(const fs::path& folder, const std::string& name) { return folder / fs::path(name); }

LineReader::LineReader(const fs::path& path) : LineReader(OpenInfoFile(path)) {}

LineReader::LineReader(os::Fd file) : LineReader(std::move(file), 0, std::numeric_limits<std::uint64_t>::max()) {}

LineReader::LineReader(os::Fd file, std::uint64_t begin, std::uint64_t end)
    : file_(std::move(file)), position_(begin), limit_(end) {
  if (file_.IsOpen()) buffer_.reset(new char[kReadChunk]);
}

LineReader::~LineReader() = default;

bool LineReader::Fill(bool skipping) {
  // Only called once every byte of the buffer has been taken, so the buffer
  // never grows: a line longer than it is taken in pieces.
  begin_ = 0;
  end_ = 0;
  if (atEnd_ || !file_.IsOpen()) return false;
  // The rest of an over-long line is looked through for its line feed only; a
  // hole in a sparse file holds none, so it is passed over unread.
  if (skipping && !os::SkipHole(file_.Get(), position_)) {
    atEnd_ = true;
    return false;
  }
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, limit_ - std::min(limit_, position_)));
  const ssize_t n = want == 0 ? 0 : os::ReadSomeAt(file_.Get(), buffer_.get(), want, position_);
  if (n > 0) {
    end_ = static_cast<std::size_t>(n);
    position_ += end_;
    return true;
  }
  // End of file, or a read error: either way there is nothing more to take.
  atEnd_ = true;
  return false;
}

bool LineReader::Next(std::string& line, std::size_t maxLength) {
  line.clear();
  if (!file_.IsOpen()) return false;
  maxLength = std::min(maxLength, kMaxLineLength);
  bool any = false;
  bool pendingCr = false;  // a CR at the end of what was kept so far; dropped if a LF follows
  for (;;) {
    const char* data = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', available));
    const std::size_t take = newline != nullptr ? static_cast<std::size_t>(newline - data) : available;
    if (take > 0) {
      any = true;
      if (pendingCr && line.size() < maxLength) line.push_back('\r');
      pendingCr = false;
      std::size_t body = take;
      if (data[take - 1] == '\r') {
        pendingCr = true;
        --body;
      }
      if (line.size() < maxLength) line.append(data, std::min(body, maxLength - line.size()));
    }
    if (newline != nullptr) {
      begin_ += take + 1;
      return true;  // a CR pending here stood right before the LF and is dropped
    }
    if (!Fill(any && line.size() >= maxLength)) {
      // A CR at the very end of the file has no LF after it and stays part of the line.
      if (pendingCr && line.size() < maxLength) line.push_back('\r');
      return any;
    }
  }
}

std::vector<LineReader> SplitLineReaders(const fs::path& path, std::size_t parts, std::uint64_t minimumBytes) {
  std::vector<LineReader> readers;
  os::Fd file = OpenInfoFile(path);
  struct stat status {};
  if (!file.IsOpen() || parts < 2 || ::fstat(file.Get(), &status) != 0) {
    readers.emplace_back(std::move(file));
    return readers;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // The starts of the pieces: the first line that begins after each even
  // cut. Only a short stretch after a cut is looked through; past it, the
  // piece simply runs on to the next cut.
  constexpr std::size_t kLookThrough = 64 * 1024;
  const std::unique_ptr<char[]> buffer(new char[kLookThrough]);
  std::vector<std::uint64_t> starts{0};
  for (std::size_t i = 1; i < parts; ++i) {
    const std::uint64_t cut = std::max(size / parts * i, starts.back() + minimumBytes);
    if (cut >= size || size - cut < minimumBytes) break;
    const ssize_t n = os::ReadSomeAt(file.Get(), buffer.get(), kLookThrough, cut);
    if (n <= 0) break;
    const void* newline = std::memchr(buffer.get(), '\n', static_cast<std::size_t>(n));
    if (newline == nullptr) continue;
    const std::uint64_t start = cut + static_cast<std::uint64_t>(static_cast<const char*>(newline) - buffer.get()) + 1;
    if (start < size) starts.push_back(start);
  }
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    os::Fd piece = os::Duplicate(file);
    if (!piece.IsOpen()) {
      // No descriptor to spare: the rest goes in one piece.
      starts.resize(i + 1);
      break;
    }
    readers.emplace_back(std::move(piece), starts[i], starts[i + 1]);
  }
  readers.emplace_back(std::move(file), starts.back(), std::numeric_limits<std::uint64_t>::max());
  return readers;
}

LineCount CountLines(const fs::path& path) {
  LineCount count;
  const os::Fd file = OpenInfoFile(path);
  if (!file.IsOpen()) return count;
  const std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  char last = '\n';
  for (;;) {
    const ssize_t n = os::ReadSome(file.Get(), buffer.get(), kReadChunk);
    if (n <= 0) break;
    const char* const end = buffer.get() + n;
    for (const char* at = buffer.get(); (at = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr;
         ++at) {
      ++count.lines;
    }
    count.bytes += static_cast<std::size_t>(n);
    last = end[-1];
  }
  count.bytes -= count.lines;
  if (last != '\n') ++count.lines;  // a last line without a line feed
  return count;
}

std::string FirstLineOf(const fs::path& path) {
  const os::Fd file = OpenInfoFile(path);
  if (!file.IsOpen()) return std::string();
  // Reading stops at the first line feed, or as soon as more bytes than the
  // limit are in: the first kMaxLineLength characters of the line are then
  // known whatever follows (a CR right after them is cut off either way).
  constexpr std::size_t kCapacity = kMaxLineLength + 1;
  const std::unique_ptr<char[]> text(new char[kCapacity]);
  std::size_t size = 0;
  std::size_t lineEnd = std::string::npos;
  while (size < kCapacity) {
    const ssize_t n = os::ReadSome(file.Get(), text.get() + size, kCapacity - size);
    if (n <= 0) break;
    const void* newline = std::memchr(text.get() + size, '\n', static_cast<std::size_t>(n));
    size += static_cast<std::size_t>(n);
    if (newline != nullptr) {
      lineEnd = static_cast<std::size_t>(static_cast<const char*>(newline) - text.get());
      break;
    }
  }
  std::size_t length = lineEnd != std::string::npos ? lineEnd : size;
  if (lineEnd != std::string::npos && length > 0 && text[length - 1] == '\r') --length;
  return std::string(text.get(), std::min(length, kMaxLineLength));
}

std::string ReadFirstLine(const fs::path& path) { return Trim(FirstLineOf(path)); }

KeyValueMap ReadKeyValueFile(const fs::path& path) {
  // The reader has a 512-byte line buffer: 511 characters and the terminator.
  constexpr std::size_t kMaxLine = 511;
  KeyValueMap map;
  LineReader reader(path);
  std::string line;
  while (reader.Next(line, kMaxLine)) {
    const std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    map[Trim(std::string_view(line).substr(0, colon))] = Trim(std::string_view(line).substr(colon + 1));
  }
  return map;
}

bool EntryExists(const fs::path& path) {
  const FolderEntry entry = SplitPath(path);
  const os::Fd folder = os::OpenFolder(entry.folder);
  if (!folder.IsOpen()) return false;
  os::Error why;
  if (os::ExistsBeneath(folder.Get(), entry.name, &why)) return true;
  NoteRefusedLink(path, entry.name, why);
  return false;
}

std::vector<std::string> ListFolder(const fs::path& folder) {
  // Names only: whatever an entry is, it is read (if at all) through the
  // readers above, which refuse links leading outside the folder.
  std::vector<std::string> names;
  boost::system::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dornaset
