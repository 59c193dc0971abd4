#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace dornaset {

/// `dornaset-cli run`: one job per Linux information folder, as the
/// window's start command runs it. `args` are the words after "run"; stage
/// messages go to `out` (to `err` with --json), errors to `err`.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// The names of a batch's jobs, one per folder in order: the folder's own
/// name, and NAME-2, NAME-3 ... for a name already taken, so two folders
/// called "server" in different places get output sub-folders of their own.
/// A generated name never takes the own name of another folder of the batch.
std::vector<std::string> JobNames(const std::vector<boost::filesystem::path>& folders);

/// The same for jobs whose own names are known already (an archive's name
/// without `.tar.gz`, a host's made safe for a file name).
std::vector<std::string> UniqueJobNames(const std::vector<std::string>& ownNames);

/// The seconds of a batch's uploads. Data files are named to the second and
/// an hour folder on the server holds one name per type and second, so no
/// two jobs of one batch may share a second: each uploading job starts once
/// the clock has passed the last second of the one before (about one
/// machine per second, the fastest the names allow); a clock that does not
/// move (DORNASET_FIXED_TIME) hands out the following seconds instead.
class BatchSeconds {
 public:
  /// Call before each job; may wait up to a little over a second.
  void BeforeJob();
  /// Call after each job; `uploaded` when it went to a server.
  void AfterJob(bool uploaded);

 private:
  std::optional<std::int64_t> lastUploadSecond_;
  bool clockMoves_ = true;
};

}  // namespace dornaset
