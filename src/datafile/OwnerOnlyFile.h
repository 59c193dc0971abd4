#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>

namespace dornaset {

/// A file this program writes whole (plain KZ20 files, encrypted data files):
/// created with mode 0600 or truncated, its mode forced to 0600 either way.
/// A symbolic link in its place is refused, so a link planted in a shared
/// temporary directory cannot redirect the data. Every failure is sticky and
/// shows in `Close()`, which a caller must consult before trusting the file.
class OwnerOnlyFile {
 public:
  explicit OwnerOnlyFile(const boost::filesystem::path& path);
  ~OwnerOnlyFile();  // closes without reporting; call Close() to learn the outcome
  OwnerOnlyFile(const OwnerOnlyFile&) = delete;
  OwnerOnlyFile& operator=(const OwnerOnlyFile&) = delete;

  /// Whether the file was created or truncated.
  bool IsOpen() const { return fd_ >= 0; }

  /// Writes all `size` bytes; false (and the file marked failed) when any of
  /// them could not be written, e.g. a full disk or a file-size limit.
  bool WriteAll(const void* data, std::size_t size);

  /// Closes the file; true only when it was opened, every write succeeded and
  /// the close itself succeeded.
  [[nodiscard]] bool Close();

 private:
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace dornaset
