/*
 * Extracts a plain or gzip-compressed tar stream into a private staging folder beside the target,
 * and on Commit renames that folder onto the target. Read first creates the staging folder
 * (Stage), then feeds libarchive through ReadCallback from a ByteSource and checks each header.
 * Folder entries only fix the single top name. Regular files are written with openat into the
 * staging folder's descriptor. Any other entry, path shape or limit breach ends the read through
 * Fail, which fills result_. ReadFd and ReadFile only wrap a source around Read. Commit needs a
 * successful Read first, and Discard, also run by the destructor, removes whatever was staged and
 * not committed.
 */
#include "collect/TarReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "collect/ArchiveLibrary.h"
#include "os/Os.h"

namespace dornaset::collect {

namespace fs = boost::filesystem;

namespace {

// Size of both the libarchive input buffer and the per-file copy buffer: 65536 bytes.
constexpr std::size_t kChunk = 64 * 1024;

// Must run before anything else can change errno, e.g. Errno("open", "/x") gives "open /x: No such
// file or directory".
std::string Errno(const char* call, const std::string& what) {
  return std::string(call) + " " + what + ": " + std::strerror(errno);
}

// Entry names as they appear in a summary: control characters shown escaped,
// long names cut.
std::string Shown(std::string_view name) {
  std::string shown;
  // Only the first 120 bytes are shown, and each control byte takes four characters, e.g. a
  // newline byte becomes \x0a.
  for (const char c : name.substr(0, 120)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  if (name.size() > 120) shown += "...";
  return shown;
}

// Completes "NAME is ..." in a refusal; any type without its own case reads "not a regular file".
const char* KindOf(mode_t type) {
  switch (type) {
    case AE_IFLNK:
      return "a symbolic link";
    case AE_IFCHR:
      return "a character device";
    case AE_IFBLK:
      return "a block device";
    case AE_IFIFO:
      return "a FIFO";
    case AE_IFSOCK:
      return "a socket";
    default:
      return "not a regular file";
  }
}

// A file name of the collector's folder: one plain component that is not
// hidden and holds no control characters.
bool PlainName(std::string_view name) {
  // A leading dot rules out ".", ".." and hidden names together; 255 bytes is the usual file-name
  // limit of Linux file systems.
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/') return false;
  }
  return true;
}

// Client data for libarchive; error outlives each callback so archive_set_error can copy its text.
struct SourceState {
  const ByteSource* source;
  std::vector<char> buffer;
  std::string error;
};

la_ssize_t ReadCallback(struct archive* a, void* data, const void** buffer) {
  auto* state = static_cast<SourceState*>(data);
  const std::ptrdiff_t n = (*state->source)(state->buffer.data(), state->buffer.size(), state->error);
  // A count of 0 is end of input for libarchive; a negative one becomes an EIO archive error
  // carrying the source's own text.
  if (n < 0) {
    archive_set_error(a, EIO, "%s", state->error.c_str());
    return -1;
  }
  *buffer = state->buffer.data();
  return n;
}

// Lets unique_ptr free the archive handle on every early return of Read.
struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

}  // namespace

TarExtraction::TarExtraction(fs::path target, ExtractLimits limits) : target_(std::move(target)), limits_(limits) {}

// An object destroyed without a successful Commit leaves no staging folder behind.
TarExtraction::~TarExtraction() { Discard(); }

// Returns false so callers can write "return Fail(...)"; a later call overwrites an earlier
// reason.
bool TarExtraction::Fail(ExtractFailure failure, std::string reason) {
  result_.ok = false;
  result_.failure = failure;
  result_.reason = std::move(reason);
  return false;
}

// For /out/host1 this makes /out/.host1.partial- followed by six random characters, mode 0700 as
// mkdtemp gives. Sharing the target's parent keeps the later rename on one file system.
bool TarExtraction::Stage() {
  fs::path parent = target_.parent_path();
  // A bare name such as "host1" has no parent, so the current folder is used.
  if (parent.empty()) parent = ".";
  std::string pattern = (parent / ("." + target_.filename().string() + ".partial-XXXXXX")).string();
  {
    // Made and registered under one hold of the signals: an interrupted run
    // leaves no half-written host behind.
    const os::CleanupSignalsHeld held;
    if (::mkdtemp(pattern.data()) == nullptr) return Fail(ExtractFailure::kLocal, Errno("mkdtemp", pattern));
    staging_ = pattern;
    stagingCleanup_ =
        std::make_unique<os::SignalCleanupGuard>(fs::absolute(staging_), os::SignalCleanupGuard::Kind::kFolder);
  }
  // Files are later created relative to this descriptor with openat, not by joining path strings.
  stagingFd_ = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (stagingFd_ < 0) return Fail(ExtractFailure::kLocal, Errno("open", pattern));
  return true;
}

// Can run any number of times: the descriptor and the path are cleared, and a committed folder is
// never removed.
void TarExtraction::Discard() {
  if (stagingFd_ >= 0) {
    ::close(stagingFd_);
    stagingFd_ = -1;
  }
  if (!staging_.empty() && !committed_) {
    boost::system::error_code ec;
    fs::remove_all(staging_, ec);
  }
  staging_.clear();
  stagingCleanup_.reset();
}

bool TarExtraction::Read(const ByteSource& source) {
  // One object reads once; a second call fails without touching the staging folder of the first.
  if (read_) return Fail(ExtractFailure::kLocal, "read twice");
  read_ = true;
  result_ = ExtractResult{};
  if (!Stage()) return false;

  std::unique_ptr<struct archive, ArchiveFree> a(archive_read_new());
  if (!a) {
    const std::string why = ArchiveLibraryFailure();
    return Fail(ExtractFailure::kLocal, why.empty() ? "archive_read_new failed" : why);
  }
  // Only gzip and tar are enabled, so any other compression or format fails at open or at the
  // first header.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  SourceState state{&source, std::vector<char>(kChunk), {}};
  if (archive_read_open(a.get(), &state, nullptr, ReadCallback, nullptr) != ARCHIVE_OK) {
    const char* why = archive_error_string(a.get());
    return Fail(ExtractFailure::kCutOff, std::string("not a tar stream: ") + (why ? why : "no data"));
  }

  // top and bare together keep the layout single: either all files bare, or all under one top
  // folder.
  std::string top;    // the one top folder, when the entries have one
  bool bare = false;  // entries without a top folder were seen
  std::vector<char> data(kChunk);
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // ARCHIVE_WARN and ARCHIVE_OK go on; only ARCHIVE_FAILED and ARCHIVE_FATAL end the read.
    if (r < ARCHIVE_WARN) {
      const char* why = archive_error_string(a.get());
      return Fail(ExtractFailure::kCutOff, std::string("stream cut off: ") + (why ? why : "read error"));
    }
    const char* rawPath = archive_entry_pathname(entry);
    if (rawPath == nullptr) return Fail(ExtractFailure::kUnsafe, "an entry without a name");
    std::string_view path(rawPath);
    if (!path.empty() && path.front() == '/') return Fail(ExtractFailure::kUnsafe, "absolute path " + Shown(path));
    std::vector<std::string_view> parts;
    // Splits on '/'; start may equal size() so a trailing empty part is seen. E.g. "./host1//os"
    // yields host1 and os, since empty parts and a leading "." are dropped. "a/./b" keeps its "."
    // and is refused later as too deep.
    for (std::size_t start = 0; start <= path.size();) {
      const std::size_t slash = std::min(path.find('/', start), path.size());
      const std::string_view part = path.substr(start, slash - start);
      if (part == "..") return Fail(ExtractFailure::kUnsafe, "path with .. " + Shown(path));
      // "./" in front and the slash after a folder name carry nothing.
      if (!part.empty() && !(part == "." && parts.empty())) parts.push_back(part);
      start = slash + 1;
    }

    const mode_t type = archive_entry_filetype(entry);
    // Folder entries create nothing, because files go flat into the staging folder. A folder entry
    // carrying a hard link falls through to the hard link refusal below.
    if (type == AE_IFDIR && archive_entry_hardlink(entry) == nullptr) {
      if (parts.empty()) continue;
      if (parts.size() > 1) return Fail(ExtractFailure::kUnsafe, "nested folder " + Shown(path));
      // A top folder after bare files, or a second different one, is refused.
      if (bare || (!top.empty() && top != parts[0]))
        return Fail(ExtractFailure::kUnsafe, "a second top folder " + Shown(path));
      top = parts[0];
      continue;
    }
    if (archive_entry_hardlink(entry) != nullptr) return Fail(ExtractFailure::kUnsafe, "hard link " + Shown(path));
    if (type != AE_IFREG || archive_entry_symlink(entry) != nullptr) {
      return Fail(ExtractFailure::kUnsafe, Shown(path) + " is " + KindOf(type));
    }
    std::string_view name;
    // E.g. "os" before any top folder is bare. "host1/os" with no bare files sets top to host1 and
    // writes os. A bare file after a top folder is set falls to the refusal.
    if (parts.size() == 1 && top.empty()) {
      bare = true;
      name = parts[0];
    } else if (parts.size() == 2 && !bare && (top.empty() || top == parts[0])) {
      top = parts[0];
      name = parts[1];
    } else {
      return Fail(ExtractFailure::kUnsafe, "path outside the folder layout " + Shown(path));
    }
    if (!PlainName(name)) return Fail(ExtractFailure::kUnsafe, "file name " + Shown(name));
    // Checked before the file is created, so the limit counts finished files plus this one.
    if (result_.files + 1 > limits_.maxFiles) {
      return Fail(ExtractFailure::kTooLarge, "more than " + std::to_string(limits_.maxFiles) + " files");
    }
    // The header size refuses early when present; the bytes are counted again while copying, as
    // the header may lack a size.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits_.maxFileBytes) {
      return Fail(ExtractFailure::kTooLarge,
                  Shown(name) + " is larger than " + std::to_string(limits_.maxFileBytes) + " bytes");
    }

    const std::string nameText(name);
    // O_EXCL turns a repeated name into EEXIST, reported as given twice. O_NOFOLLOW refuses a link
    // at the final name. 0600 keeps each file owner-only.
    const int fd = ::openat(stagingFd_, nameText.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) return Fail(ExtractFailure::kUnsafe, Shown(name) + " given twice");
      return Fail(ExtractFailure::kLocal, Errno("open", (staging_ / nameText).string()));
    }
    std::uint64_t fileBytes = 0;
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), data.data(), data.size());
      if (n == 0) break;
      if (n < 0) {
        ::close(fd);
        const char* why = archive_error_string(a.get());
        return Fail(ExtractFailure::kCutOff, std::string("stream cut off: ") + (why ? why : "read error"));
      }
      // Both counters grow before the write, so a chunk that crosses a limit never reaches disk;
      // the partial file stays for Discard.
      fileBytes += static_cast<std::uint64_t>(n);
      result_.bytes += static_cast<std::uint64_t>(n);
      if (fileBytes > limits_.maxFileBytes) {
        ::close(fd);
        return Fail(ExtractFailure::kTooLarge,
                    Shown(name) + " is larger than " + std::to_string(limits_.maxFileBytes) + " bytes");
      }
      if (result_.bytes > limits_.maxTotalBytes) {
        ::close(fd);
        return Fail(ExtractFailure::kTooLarge, "more than " + std::to_string(limits_.maxTotalBytes) + " bytes in all");
      }
      os::Error written;
      if (!os::WriteAll(fd, data.data(), static_cast<std::size_t>(n), &written)) {
        ::close(fd);
        return Fail(ExtractFailure::kLocal,
                    "write " + (staging_ / nameText).string() + ": " + std::strerror(written.code));
      }
    }
    // close can report a write failure that was deferred, so its result is checked.
    if (::close(fd) != 0) return Fail(ExtractFailure::kLocal, Errno("close", (staging_ / nameText).string()));
    // A file counts only once it is fully written and closed.
    ++result_.files;
  }
  // A well-formed stream holding only folder entries ends as kEmpty.
  if (result_.files == 0) return Fail(ExtractFailure::kEmpty, "the stream holds no files");
  result_.ok = true;
  return true;
}

bool TarExtraction::ReadFd(int fd) {
  // The lambda copies fd and never closes it; the caller keeps ownership.
  const ByteSource source = [fd](char* buffer, std::size_t size, std::string& error) -> std::ptrdiff_t {
    const ssize_t n = os::ReadSome(fd, buffer, size);
    if (n < 0) error = std::string("read: ") + std::strerror(errno);
    return n;
  };
  return Read(source);
}

bool TarExtraction::ReadFile(const fs::path& archive) {
  // A FIFO in place of the archive neither hangs the open nor is read.
  os::Error why;
  const os::Fd fd = os::OpenRegular(archive, &why);
  if (!fd.IsOpen()) {
    // Marks the object as read, so a later Read is refused and Commit sees result_.ok false.
    read_ = true;
    // Only a failure of the open call itself is local; any other reported failure is treated as a
    // wrong file type.
    if (why.call == "open") {
      return Fail(ExtractFailure::kLocal, "open " + archive.string() + ": " + std::strerror(why.code));
    }
    return Fail(ExtractFailure::kUnsafe, archive.string() + " is not a regular file");
  }
  return ReadFd(fd.Get());
}

bool TarExtraction::Commit() {
  // Commit needs a successful Read and succeeds at most once.
  if (!read_ || !result_.ok || committed_) return false;
  if (stagingFd_ >= 0) {
    ::close(stagingFd_);
    stagingFd_ = -1;
  }
  // RENAME_NOREPLACE makes an existing target fail with EEXIST instead of being replaced.
  int r = ::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: rename(2) would put a
    // folder over an empty one, so look first.
    boost::system::error_code ec;
    // Without the flag, existence is checked first, because plain rename would put the folder over
    // an empty one.
    if (fs::symlink_status(target_, ec).type() != fs::file_not_found) {
      errno = EEXIST;
    } else {
      r = ::rename(staging_.c_str(), target_.c_str());
    }
  }
  if (r != 0) {
    // rename onto a non-empty folder reports ENOTEMPTY, so both errors read as already exists.
    if (errno == EEXIST || errno == ENOTEMPTY)
      return Fail(ExtractFailure::kLocal, target_.string() + " already exists");
    return Fail(ExtractFailure::kLocal, Errno("rename", target_.string()));
  }
  // With staging_ cleared, Discard removes nothing, and dropping the guard stops signal cleanup
  // from targeting the moved folder.
  committed_ = true;
  staging_.clear();
  stagingCleanup_.reset();
  return true;
}

ExtractResult ExtractTarStream(int fd, const fs::path& target, const ExtractLimits& limits) {
  TarExtraction extraction(target, limits);
  // A failing Commit goes through Fail too, so result() alone reports the outcome.
  if (extraction.ReadFd(fd)) (void)extraction.Commit();
  return extraction.result();
}

ExtractResult ExtractArchiveFile(const fs::path& archive, const fs::path& target, const ExtractLimits& limits) {
  TarExtraction extraction(target, limits);
  if (extraction.ReadFile(archive)) (void)extraction.Commit();
  return extraction.result();
}

}  // namespace dornaset::collect
