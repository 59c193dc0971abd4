#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <memory>
#include <string>

#include "datafile/ByteSink.h"
#include "os/Os.h"

namespace dornaset {

/// An encrypted data file on its way into the output folder. Its bytes go to
/// an owner-only temporary file there whose name says what it is
/// (".incomplete-encrypted-" and six random letters, never starting with
/// "KZ", so nothing takes it for a data file); only `Commit` gives it its
/// data-file name, with a rename that never replaces a file. A file under a
/// data-file name is therefore always whole.
///
/// The temporary file is removed on every other way out: a failed write or
/// commit, the object going without a commit (an exception included), and
/// SIGINT, SIGTERM, SIGHUP or SIGPIPE while it exists (os::InstallSignalCleanup).
class PendingDataFile : public ByteSink {
 public:
  /// Nothing is created yet: the temporary file appears with the first
  /// write, so an output folder that cannot take it fails that write.
  explicit PendingDataFile(boost::filesystem::path folder);
  ~PendingDataFile() override;
  PendingDataFile(const PendingDataFile&) = delete;
  PendingDataFile& operator=(const PendingDataFile&) = delete;

  /// Appends to the temporary file. False (and `FailureReason`) when the
  /// file cannot be created or the bytes cannot all be written; the
  /// temporary file is then already gone.
  [[nodiscard]] bool Write(const void* data, std::size_t size) override;

  /// Closes the temporary file and gives it `name`; when a file of that name
  /// exists, the next free second (NextDataFileName) instead. False (and
  /// `FailureReason`) when the close or the rename fails; nothing is left in
  /// the folder then. Call once, after the last write.
  [[nodiscard]] bool Commit(const std::string& name);

  /// The name the file has after a successful `Commit`; empty before.
  const std::string& Name() const { return name_; }

  /// The temporary file's name while it exists; empty otherwise.
  const std::string& TemporaryName() const { return temporaryName_; }

  /// Why the file could not be made: the call, the path and the system's
  /// text for the error, e.g. "write(/out/.incomplete-encrypted-Qx81aZ): No
  /// space left on device". Empty while nothing failed.
  const std::string& FailureReason() const { return reason_; }

 private:
  bool Create();
  bool Fail(const os::Error& why);
  void Discard();

  boost::filesystem::path folder_;
  os::Fd folderFd_;
  os::Fd file_;
  std::string temporaryName_;
  std::unique_ptr<os::SignalCleanupGuard> cleanup_;
  std::string name_;
  std::string reason_;
  bool failed_ = false;
  bool committed_ = false;
};

}  // namespace dornaset
