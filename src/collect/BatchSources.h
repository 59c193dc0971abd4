#pragma once

#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>
#include <vector>

#include "collect/TarReader.h"

namespace dornaset::os {
class SignalCleanupGuard;
}

namespace dornaset::collect {

/// One machine of a batch parent: a folder, or an archive the collector wrote.
struct BatchSource {
  std::string name;              // the folder's name, or the archive's without `.tar.gz`
  boost::filesystem::path path;  // the folder or the archive
  bool archive = false;
};

struct BatchListing {
  std::vector<BatchSource> sources;                      // sorted by name
  std::vector<boost::filesystem::path> skippedArchives;  // archives of a machine that also has a folder
};

/// The direct entries of `parent` that are jobs: its sub-folders and its
/// `*.tar.gz` files. A folder and an archive of the same name are one
/// machine: the folder is used and the archive listed as skipped. Anything
/// else (plain files, hidden entries, an archive named just `.tar.gz`) is
/// not a job.
BatchListing ListBatchSources(const boost::filesystem::path& parent);

/// A private folder under the system's temporary directory (owner-only),
/// removed with everything in it when the object goes, and also when the
/// process ends on one of the signals that remove temporary files.
class PrivateTempDir {
 public:
  PrivateTempDir();  // path() is empty when none could be made; see error()
  ~PrivateTempDir();
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  const boost::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  boost::filesystem::path path_;
  std::string error_;
  std::unique_ptr<os::SignalCleanupGuard> cleanup_;
};

/// An archive read into a private temporary folder under the rules of
/// TarExtraction, removed when the object goes. folder() is named after the
/// source (`TMP/<name>`), so a job on it is named like one on an unpacked
/// folder.
class UnpackedArchive {
 public:
  explicit UnpackedArchive(const BatchSource& source, const ExtractLimits& limits = {});

  bool ok() const { return result_.ok; }
  const ExtractResult& result() const { return result_; }
  const boost::filesystem::path& folder() const { return folder_; }

 private:
  PrivateTempDir dir_;
  boost::filesystem::path folder_;
  ExtractResult result_;
};

}  // namespace dornaset::collect
