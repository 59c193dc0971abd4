#include "datafile/CBaseInfoManager.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <utility>

#include "common/Clock.h"
#include "common/LocalTime.h"
#include "datafile/Encryption.h"

namespace dornaset {
namespace fs = boost::filesystem;

namespace {

// The plain file holds the whole inventory unencrypted, so it must not outlive
// the run, whether `Run` returns or an exception leaves it.
class PlainFileGuard {
 public:
  explicit PlainFileGuard(fs::path path) : path_(std::move(path)) {}
  ~PlainFileGuard() {
    // Already unwinding or already reported: a failure here can only be ignored.
    boost::system::error_code ignored;
    fs::remove(path_, ignored);
  }
  PlainFileGuard(const PlainFileGuard&) = delete;
  PlainFileGuard& operator=(const PlainFileGuard&) = delete;

  /// Removes the file now; a removal that fails is thrown to the caller.
  void Remove() { fs::remove(path_); }

 private:
  fs::path path_;
};

}  // namespace

CBaseInfoManager::CBaseInfoManager(fs::path linuxFolder, fs::path outputFolder, InventoryRecord* record)
    : record_(record), linuxFolder_(std::move(linuxFolder)), outputFolder_(std::move(outputFolder)) {}

CBaseInfoManager::~CBaseInfoManager() = default;

bool CBaseInfoManager::Run() {
  fileName_.clear();
  Collect();
  const fs::path plain = fs::temp_directory_path() / fs::unique_path("%%%%-%%%%-%%%%-%%%%");
  PlainFileGuard guard(plain);
  if (!Write(plain)) {
    guard.Remove();
    return false;
  }
  fileName_ = MakeFileName();
  return EncryptAndRemove(plain, outputFolder_ / fs::path(fileName_));
}

bool CBaseInfoManager::EncryptAndRemove(const fs::path& source, const fs::path& target) {
  const bool encrypted = EncryptFile(source, target);
  fs::remove(source);
  return encrypted;
}

std::string CBaseInfoManager::MakeFileName() {
  const std::string time = FormatLocalTime(Now(), "%Y%m%d%H%M%S");
  char name[64];
  std::snprintf(name, sizeof name, "KZ-%d-%02d%s.dat", 0, static_cast<int>(TypeCode()), time.c_str());
  return name;
}

}  // namespace dornaset
