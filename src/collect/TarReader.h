#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace dornaset::os {
class SignalCleanupGuard;
}

namespace dornaset::collect {

/// Bounds on what one machine's folder may bring in. A collector folder is a
/// few hundred kilobytes; the package lists of a large server a few
/// megabytes. A stream beyond these is refused as a whole.
struct ExtractLimits {
  std::uint64_t maxFileBytes = std::uint64_t{256} << 20;  // 256 MiB per file
  std::uint64_t maxTotalBytes = std::uint64_t{1} << 30;   // 1 GiB per machine
  std::size_t maxFiles = 10000;
};

/// Why a read was refused or failed; kNone when it succeeded.
enum class ExtractFailure {
  kNone,
  kCutOff,    // the stream ended early or is not a tar stream at all
  kUnsafe,    // a link, device, FIFO, absolute or `..` path, nested or duplicate name
  kTooLarge,  // over a limit of ExtractLimits
  kEmpty,     // a well-formed stream without a single file
  kLocal,     // the folder could not be written here (disk full, permissions, exists)
};

struct ExtractResult {
  bool ok = false;
  ExtractFailure failure = ExtractFailure::kNone;
  std::string reason;  // short, for a summary line; empty when ok
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

/// Where stream bytes come from: puts up to `size` bytes into `buffer` and
/// returns how many (0 at the end), or -1 with `error` set.
using ByteSource = std::function<std::ptrdiff_t(char* buffer, std::size_t size, std::string& error)>;

/// One machine's folder read from a tar stream or archive (plain tar or
/// gzip-compressed) into `target`, which must not exist yet.
///
/// Only regular files are written, each by its own name flattened to the
/// collector's layout: `NAME`, or `TOP/NAME` when every entry lies in one top
/// folder. Anything else refuses the whole stream: links (symbolic or hard),
/// devices, FIFOs, sockets, absolute paths, `..`, deeper paths, names that
/// begin with a dot or hold control characters, a name given twice, or more
/// than the limits allow. The files go into a private staging folder beside
/// `target` (owner-only), and only Commit() renames it to `target`, so the
/// folder is complete or absent, never half-written. The staging folder is
/// removed when the object goes without a commit.
class TarExtraction {
 public:
  explicit TarExtraction(boost::filesystem::path target, ExtractLimits limits = {});
  ~TarExtraction();
  TarExtraction(const TarExtraction&) = delete;
  TarExtraction& operator=(const TarExtraction&) = delete;

  /// Reads the whole stream; false (see result()) when it is refused or broken.
  [[nodiscard]] bool Read(const ByteSource& source);
  [[nodiscard]] bool ReadFd(int fd);
  [[nodiscard]] bool ReadFile(const boost::filesystem::path& archive);

  /// Moves the staged folder to its target; never replaces an existing one.
  [[nodiscard]] bool Commit();

  /// Drops what was staged (also done by the destructor, and by a signal
  /// that ends the process meanwhile).
  void Discard();

  const ExtractResult& result() const { return result_; }
  const boost::filesystem::path& target() const { return target_; }

 private:
  bool Stage();
  bool Fail(ExtractFailure failure, std::string reason);

  boost::filesystem::path target_;
  ExtractLimits limits_;
  boost::filesystem::path staging_;
  std::unique_ptr<os::SignalCleanupGuard> stagingCleanup_;  // while staging_ exists
  int stagingFd_ = -1;
  bool read_ = false;
  bool committed_ = false;
  ExtractResult result_;
};

/// Reads a tar stream from `fd` to its end into `target` (Read + Commit).
[[nodiscard]] ExtractResult ExtractTarStream(int fd, const boost::filesystem::path& target,
                                             const ExtractLimits& limits = {});

/// Reads a `.tar.gz` (or plain tar) archive file into `target` (Read + Commit).
[[nodiscard]] ExtractResult ExtractArchiveFile(const boost::filesystem::path& archive,
                                               const boost::filesystem::path& target, const ExtractLimits& limits = {});

}  // namespace dornaset::collect
