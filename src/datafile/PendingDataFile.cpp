#include "datafile/PendingDataFile.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <random>
#include <utility>

#include "datafile/DataFileName.h"

namespace dornaset {
namespace fs = boost::filesystem;

namespace {

// Never "KZ": the upload and the operator take only whole files for data files.
constexpr char kTemporaryPrefix[] = ".incomplete-encrypted-";
constexpr int kCreateAttempts = 100;
// Names taken one after another by jobs started together, or by a folder
// filled long ago: a day of seconds is more than any folder holds.
constexpr int kLaterSecondsTried = 24 * 60 * 60;

std::string RandomLetters(std::size_t count) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) letters += kLetters[pick(source)];
  return letters;
}

}  // namespace

PendingDataFile::PendingDataFile(fs::path folder) : folder_(std::move(folder)) {}

PendingDataFile::~PendingDataFile() { Discard(); }

bool PendingDataFile::Create() {
  os::Error why;
  folderFd_ = os::OpenFolder(folder_, &why);
  if (!folderFd_.IsOpen()) return Fail(why);
  // The signal handler may not look up the current folder: it gets the whole path.
  fs::path absolute = folder_;
  if (!absolute.is_absolute()) {
    boost::system::error_code ignored;
    absolute = fs::current_path(ignored) / folder_;
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string name = kTemporaryPrefix + RandomLetters(6);
    const os::CleanupSignalsHeld held;
    file_ = os::CreateOwnerOnly(folderFd_.Get(), name, &why);
    if (file_.IsOpen()) {
      temporaryName_ = name;
      cleanup_ = std::make_unique<os::SignalCleanupGuard>(absolute / name);
      return true;
    }
    if (why.code != EEXIST) break;
  }
  why.path = (folder_ / why.path).string();
  return Fail(why);
}

bool PendingDataFile::Fail(const os::Error& why) {
  reason_ = why.Text();
  failed_ = true;
  Discard();
  return false;
}

void PendingDataFile::Discard() {
  if (!temporaryName_.empty()) {
    (void)file_.Close();
    // Nothing more can be done about a file that cannot be removed; its name
    // says it is an incomplete encrypted file.
    (void)os::RemoveFile(folderFd_.Get(), temporaryName_);
    temporaryName_.clear();
  }
  cleanup_.reset();
}

bool PendingDataFile::Write(const void* data, std::size_t size) {
  if (failed_ || committed_) return false;
  if (!file_.IsOpen() && !Create()) return false;
  os::Error why;
  if (!os::WriteAll(file_.Get(), data, size, &why, (folder_ / temporaryName_).string())) return Fail(why);
  return true;
}

bool PendingDataFile::Commit(const std::string& name) {
  if (failed_ || committed_) return false;
  if (!file_.IsOpen() && !Create()) return false;
  os::Error why;
  // Some file systems report a failed write only at close.
  if (!file_.Close(&why)) {
    why.path = (folder_ / temporaryName_).string();
    return Fail(why);
  }
  std::string given = name;
  if (!RenameToFreeDataFileName(folderFd_.Get(), temporaryName_, given, kLaterSecondsTried, &why)) {
    why.path = (folder_ / why.path).string();
    return Fail(why);
  }
  name_ = given;
  temporaryName_.clear();
  cleanup_.reset();
  committed_ = true;
  return true;
}

}  // namespace dornaset
