#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "common/LocalTime.h"
#include "hardware/CHWInfoManager.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Pattern.h"
#include "linuxinfo/Text.h"

namespace dornaset {
namespace {

enum class Family { kUbuntu, kDebian, kFirstLine, kSuse, kMandriva };

struct DistributionWord {
  const char* word;
  Family family;
};

// Tried in this order within a line: a line naming both Ubuntu and Debian is
// an Ubuntu line, since Ubuntu's release files mention its parent.
constexpr std::array<DistributionWord, 12> kDistributionWords{{
    {"Ubuntu", Family::kUbuntu},
    {"Debian", Family::kDebian},
    {"Fedora", Family::kFirstLine},
    {"Oracle", Family::kFirstLine},
    {"Red Hat", Family::kFirstLine},
    {"CentOS", Family::kFirstLine},
    {"Arch", Family::kFirstLine},
    {"Turbo", Family::kFirstLine},
    {"SUSE", Family::kSuse},
    {"Mandriva", Family::kMandriva},
    {"Vine", Family::kFirstLine},
    {"Gentoo", Family::kFirstLine},
}};

bool Contains(std::string_view line, std::string_view word) { return line.find(word) != std::string_view::npos; }

// The first line that names any distribution decides, so a release file read
// before /etc/os-release wins over the names that os-release repeats.
Family RecogniseFamily(const boost::filesystem::path& osFile) {
  LineReader reader(osFile);
  std::string line;
  while (reader.Next(line)) {
    for (const DistributionWord& entry : kDistributionWords) {
      if (Contains(line, entry.word)) return entry.family;
    }
  }
  return Family::kFirstLine;
}

std::pair<std::string, std::string> UbuntuRule(const boost::filesystem::path& osFile) {
  // DISTRIB_DESCRIPTION="Ubuntu 22.04.3 LTS": the name is the quoted value.
  static const std::string kKey = "DISTRIB_DESCRIPTION";
  constexpr std::size_t kValueStart = 21;  // after the key, "=" and the opening quote
  std::pair<std::string, std::string> result{"Ubuntu", ""};
  LineReader reader(osFile);
  std::string line;
  while (reader.Next(line)) {
    if (!Contains(line, kKey)) continue;
    // The closing quote is dropped; a line too short to hold a value names nothing.
    result.first = line.size() > kValueStart ? line.substr(kValueStart, line.size() - kValueStart - 1) : std::string();
    result.second = ExtractVersionDigits(line);
  }
  return result;
}

std::pair<std::string, std::string> SuseRule(const boost::filesystem::path& osFile) {
  std::pair<std::string, std::string> result;
  LineReader reader(osFile);
  std::string line;
  while (reader.Next(line)) {
    if (Contains(line, "SUSE")) result.first = line;
    if (Contains(line, "VERSION")) {
      const std::size_t equals = line.find('=');
      result.second = equals == std::string::npos ? line : line.substr(equals + 1);
    }
  }
  return result;
}

// "os_install_1": seconds since the epoch as bare digits. 0 is what `stat -c %W`
// prints when the file system keeps no birth time, so it means "unknown".
std::optional<std::int64_t> SecondsStamp(const std::string& text) {
  static const Pattern kDigits(R"(^\d+$)");
  if (!kDigits.Search(text)) return std::nullopt;
  std::uint64_t value = 0;
  if (!ParseUnsigned64(text, value) || value == 0) return std::nullopt;
  // A count past the signed range is no time either: taken as a negative time
  // it would always be "earlier" and push a real date out of os_install_2.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// "os_install_2": a local date and time as 14 digits, YYYYMMDDhhmmss.
std::optional<std::int64_t> CalendarStamp(const std::string& text) {
  static const Pattern kFourteenDigits(R"(^\d{14}$)");
  if (!kFourteenDigits.Search(text)) return std::nullopt;
  const std::string_view digits(text);
  const std::int64_t time = LocalCalendarToTime(ParseInt(digits.substr(0, 4)), ParseInt(digits.substr(4, 2)),
                                                ParseInt(digits.substr(6, 2)), ParseInt(digits.substr(8, 2)),
                                                ParseInt(digits.substr(10, 2)), ParseInt(digits.substr(12, 2)));
  if (time == -1) return std::nullopt;
  return time;
}

// The field holds exactly 14 digits: a time before the epoch or past year
// 9999 has no such form. Such a time is no install time at all, so it must not
// win "the earlier of the two" over a real one.
bool Showable(std::int64_t time) {
  constexpr long long kLastYear = 9999;
  if (time < 0) return false;
  const std::optional<long long> year = LocalYear(time);
  return year && *year <= kLastYear;
}

std::optional<std::int64_t> IfShowable(std::optional<std::int64_t> time) {
  return time && Showable(*time) ? time : std::nullopt;
}

}  // namespace

std::string ExtractVersionDigits(const std::string& text) {
  static const Pattern kNotVersion(R"([^.0-9])");
  std::string result;
  for (const std::string& field : SplitFields(text)) {
    const std::string kept = Trim(kNotVersion.ReplaceAll(field, ""));
    if (kept.empty()) continue;
    if (!result.empty()) result += ' ';
    result += kept;
  }
  return result;
}

std::pair<std::string, std::string> DetectDistribution(const boost::filesystem::path& osFile) {
  switch (RecogniseFamily(osFile)) {
    case Family::kUbuntu:
      return UbuntuRule(osFile);
    case Family::kDebian: {
      // /etc/debian_version holds the point release ("10.7"); the name is added.
      const std::string line = FirstLineOf(osFile);
      return {"Debian " + line, line};
    }
    case Family::kSuse:
      return SuseRule(osFile);
    case Family::kMandriva: {
      const std::string line = FirstLineOf(osFile);
      return {line, line};
    }
    case Family::kFirstLine:
      break;
  }
  const std::string line = FirstLineOf(osFile);
  return {line, ExtractVersionDigits(line)};
}

void CHWInfoManager::CollectOperatingSystem(MachineInfo& machine) {
  auto [name, version] = DetectDistribution(InfoFilePath(linuxFolder_, "os"));
  machine.osName = std::move(name);
  machine.osVersion = std::move(version);

  const std::optional<std::int64_t> first =
      IfShowable(SecondsStamp(ReadFirstLine(InfoFilePath(linuxFolder_, "os_install_1"))));
  const std::optional<std::int64_t> second =
      IfShowable(CalendarStamp(ReadFirstLine(InfoFilePath(linuxFolder_, "os_install_2"))));
  std::int64_t installTime = 0;
  if (first && second) {
    installTime = std::min(*first, *second);
  } else if (first) {
    installTime = *first;
  } else if (second) {
    installTime = *second;
  }
  // With no showable time this is the local form of the epoch.
  machine.osInstallDate = FormatLocalTime(installTime, "%Y%m%d%H%M%S", 20);
}

}  // namespace dornaset
