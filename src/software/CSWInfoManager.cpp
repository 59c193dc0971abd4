#include "software/CSWInfoManager.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/LocalTime.h"
#include "datafile/Kz20Writer.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"

namespace dornaset {
namespace fs = boost::filesystem;

namespace {

constexpr std::string_view kInstallWord = " install ";

// A date text is "YYYY-MM-DD hh:mm:ss", cut at fixed positions. Anything
// shorter than the start of the seconds has no usable time at all.
constexpr std::size_t kShortestDateText = 17;

std::int64_t InstallTimeFromDateText(std::string_view date) {
  if (date.size() < kShortestDateText) return 0;
  auto part = [date](std::size_t at, std::size_t width) { return ParseInt(date.substr(at, width)); };
  return LocalCalendarToTime(part(0, 4), part(5, 2), part(8, 2), part(11, 2), part(14, 2), part(17, 2));
}

// Name and version from fields 1 and 2; a short line leaves them empty.
SoftwareInfo StartRecord(const std::vector<std::string_view>& fields) {
  SoftwareInfo info;
  if (fields.size() > 0) info.name = fields[0];
  if (fields.size() > 1) info.version = fields[1];
  return info;
}

// The package keys of "app", each with a slot number in the order first
// seen. The install log asks for a key on every one of its lines, hundreds of
// thousands of them, so the keys sit back to back in one text and the table
// is a flat array of 64-bit entries: a lookup touches a few cache lines
// instead of a chain of separately allocated nodes, which on a virtual
// machine costs a page walk each.
class PackageKeys {
 public:
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

  PackageKeys() : table_(kInitialTable, 0) {}

  std::size_t size() const { return starts_.size() - 1; }

  /// The slot of `key`, added when it is new.
  std::size_t Add(std::string_view key) {
    const std::uint64_t hash = Hash(key);
    std::size_t at = Probe(key, hash);
    if (table_[at] != 0) return Slot(table_[at]);
    // An entry keeps the slot in 32 bits; so many keys would not fit in memory anyway.
    if (size() >= 0xFFFFFFFEu) throw std::length_error("too many package keys in app");
    const std::size_t slot = size();
    text_.append(key);
    starts_.push_back(text_.size());
    table_[at] = Entry(hash, slot);
    // At most half full, so probe runs stay short.
    if (2 * size() > table_.size()) Grow();
    return slot;
  }

  /// The slot of `key`, or kAbsent.
  std::size_t Find(std::string_view key) const {
    const std::size_t at = Probe(key, Hash(key));
    return table_[at] == 0 ? kAbsent : Slot(table_[at]);
  }

  std::string_view Key(std::size_t slot) const {
    return std::string_view(text_).substr(starts_[slot], starts_[slot + 1] - starts_[slot]);
  }

 private:
  static constexpr std::size_t kInitialTable = 1024;  // a power of two

  static std::uint64_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }
  // High half: the hash's top 32 bits, to skip most key comparisons; low half: slot + 1 (0 is a free entry).
  static std::uint64_t Entry(std::uint64_t hash, std::size_t slot) { return (hash & ~0xFFFFFFFFull) | (slot + 1); }
  static std::size_t Slot(std::uint64_t entry) { return static_cast<std::size_t>(entry & 0xFFFFFFFFu) - 1; }

  // The entry that holds `key`, or the free entry where it would go.
  std::size_t Probe(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = table_.size() - 1;
    const std::uint64_t tag = hash & ~0xFFFFFFFFull;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
      const std::uint64_t entry = table_[at];
      if (entry == 0) return at;
      if ((entry & ~0xFFFFFFFFull) == tag && Key(Slot(entry)) == key) return at;
    }
  }

  void Grow() {
    std::vector<std::uint64_t> old(table_.size() * 2, 0);
    old.swap(table_);  // table_ is now the empty, larger one
    const std::size_t mask = table_.size() - 1;
    for (const std::uint64_t entry : old) {
      if (entry == 0) continue;
      const std::uint64_t hash = Hash(Key(Slot(entry)));
      std::size_t at = static_cast<std::size_t>(hash) & mask;
      while (table_[at] != 0) at = (at + 1) & mask;
      table_[at] = entry;
    }
  }

  std::string text_;                    // every key, back to back
  std::vector<std::size_t> starts_{0};  // key i is text_[starts_[i], starts_[i + 1])
  std::vector<std::uint64_t> table_;    // open addressing, linear probing
};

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
  // The packages come first, so that only the keys they name are looked for
  // in the log: a log of years holds many more lines, and keys of packages
  // removed since, than there are packages.
  const std::size_t first = list.size();
  PackageKeys keys;
  std::vector<std::size_t> slotOfRecord;
  {
    LineReader packages(InfoFilePath(linuxFolder_, "app"));
    std::string line;
    std::vector<std::string_view> fields;
    while (packages.Next(line)) {
      SplitFieldViews(line, fields);
      list.push_back(StartRecord(fields));
      slotOfRecord.push_back(fields.size() > 2 ? keys.Add(fields[2]) : PackageKeys::kAbsent);
    }
  }
  if (keys.size() == 0) return;

  // The last install event of a key wins, whatever its date says: the log is
  // in the order things happened. The first pass only notes which line that
  // is (numbered from 1; 0 for none), so nothing is copied per line.
  const fs::path logPath = InfoFilePath(linuxFolder_, "app_install");
  std::vector<std::uint64_t> lastLine(keys.size(), 0);
  {
    LineReader log(logPath);
    std::string line;
    for (std::uint64_t number = 1; log.Next(line); ++number) {
      const std::size_t at = line.find(kInstallWord);
      if (at == std::string::npos) continue;
      const std::size_t slot = keys.Find(std::string_view(line).substr(at + kInstallWord.size()));
      if (slot != PackageKeys::kAbsent) lastLine[slot] = number;
    }
  }

  // The second pass takes the date texts of those lines, in file order.
  std::vector<std::pair<std::uint64_t, std::size_t>> wanted;  // line number, slot
  for (std::size_t slot = 0; slot < lastLine.size(); ++slot) {
    if (lastLine[slot] != 0) wanted.emplace_back(lastLine[slot], slot);
  }
  std::sort(wanted.begin(), wanted.end());
  std::string dates;                                                   // every date text, back to back
  std::vector<std::pair<std::size_t, std::size_t>> dateOf(keys.size());  // start and length in dates
  {
    LineReader log(logPath);
    std::string line;
    auto next = wanted.begin();
    for (std::uint64_t number = 1; next != wanted.end() && log.Next(line); ++number) {
      if (number != next->first) continue;
      const std::size_t slot = (next++)->second;
      // A log rewritten between the passes gives no time rather than another line's.
      const std::size_t at = line.find(kInstallWord);
      if (at == std::string::npos || std::string_view(line).substr(at + kInstallWord.size()) != keys.Key(slot)) {
        continue;
      }
      dateOf[slot] = {dates.size(), at};
      dates.append(line, 0, at);
    }
  }

  // Converted in package order, one conversion per package: for a local time
  // that occurs twice (the hour the clocks go back) the C library's answer
  // depends on its previous conversion, so the order is part of the result.
  // The conversion is costly (the C library may look at the zone file on
  // every call), so a text equal to the one converted just before reuses that
  // answer, which is all a second call could give.
  std::string_view previousDate;
  std::int64_t previousTime = 0;
  for (std::size_t i = 0; i < slotOfRecord.size(); ++i) {
    if (slotOfRecord[i] == PackageKeys::kAbsent) continue;
    const auto [start, length] = dateOf[slotOfRecord[i]];
    const std::string_view date = std::string_view(dates).substr(start, length);
    if (date.size() < kShortestDateText) continue;  // no usable time, and no conversion
    if (date != previousDate) {
      previousDate = date;
      previousTime = InstallTimeFromDateText(date);
    }
    list[first + i].installTime = previousTime;
  }
}

void CSWInfoManager::CollectPackagesWithInstallTimes(std::vector<SoftwareInfo>& list) {
  LineReader packages(InfoFilePath(linuxFolder_, "app"));
  std::string line;
  std::vector<std::string_view> fields;
  while (packages.Next(line)) {
    SplitFieldViews(line, fields);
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
