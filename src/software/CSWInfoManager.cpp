#include "software/CSWInfoManager.h"

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/LocalTime.h"
#include "datafile/Kz20Writer.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"

namespace dornaset {
namespace {

constexpr std::string_view kInstallWord = " install ";

// A date text is "YYYY-MM-DD hh:mm:ss", cut at fixed positions. Anything
// shorter than the start of the seconds has no usable time at all.
constexpr std::size_t kShortestDateText = 17;

std::int64_t InstallTimeFromDateText(const std::string& date) {
  if (date.size() < kShortestDateText) return 0;
  auto part = [&date](std::size_t at, std::size_t width) {
    return ParseInt(std::string_view(date).substr(at, width));
  };
  return LocalCalendarToTime(part(0, 4), part(5, 2), part(8, 2), part(11, 2), part(14, 2), part(17, 2));
}

// Name and version from fields 1 and 2; a short line leaves them empty.
SoftwareInfo StartRecord(const std::vector<std::string>& fields) {
  SoftwareInfo info;
  if (fields.size() > 0) info.name = fields[0];
  if (fields.size() > 1) info.version = fields[1];
  return info;
}

}  // namespace

void CSWInfoManager::Collect() {
  header_.collectStartTime = Now();
  software.clear();
  // Any kind of entry counts: a folder named app_install still selects the
  // install-log reading (which then finds no lines in it).
  if (EntryExists(InfoFilePath(linuxFolder_, "app_install"))) {
    CollectPackagesWithInstallLog(software);
  } else {
    CollectPackagesWithInstallTimes(software);
  }
  header_.collectEndTime = Now();
}

void CSWInfoManager::CollectPackagesWithInstallLog(std::vector<SoftwareInfo>& list) {
  // The last install event of a key wins, whatever its date says: the log is
  // in the order things happened.
  std::map<std::string, std::string, std::less<>> lastInstall;
  {
    LineReader log(InfoFilePath(linuxFolder_, "app_install"));
    std::string line;
    while (log.Next(line)) {
      const std::size_t at = line.find(kInstallWord);
      if (at == std::string::npos) continue;
      lastInstall[line.substr(at + kInstallWord.size())] = line.substr(0, at);
    }
  }

  LineReader packages(InfoFilePath(linuxFolder_, "app"));
  std::string line;
  while (packages.Next(line)) {
    const std::vector<std::string> fields = SplitFields(line);
    SoftwareInfo info = StartRecord(fields);
    if (fields.size() > 2) {
      const auto found = lastInstall.find(fields[2]);
      if (found != lastInstall.end()) info.installTime = InstallTimeFromDateText(found->second);
    }
    list.push_back(std::move(info));
  }
}

void CSWInfoManager::CollectPackagesWithInstallTimes(std::vector<SoftwareInfo>& list) {
  LineReader packages(InfoFilePath(linuxFolder_, "app"));
  std::string line;
  while (packages.Next(line)) {
    const std::vector<std::string> fields = SplitFields(line);
    SoftwareInfo info = StartRecord(fields);
    std::uint64_t seconds = 0;
    // A number beyond 64 bits is no time at all.
    if (fields.size() > 2 && ParseUnsigned64(fields[2], seconds)) info.installTime = static_cast<std::int64_t>(seconds);
    list.push_back(std::move(info));
  }
}

bool CSWInfoManager::Write(const boost::filesystem::path& path) {
  if (record_ == nullptr) throw std::out_of_range("software file without an inventory record");
  FillSoftwareHeader(header_, *record_);
  return WriteSoftwareFile(path, header_, software);
}

}  // namespace dornaset
