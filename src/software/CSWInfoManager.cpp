#include "software/CSWInfoManager.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "datafile/Kz20Writer.h"
#include "linuxinfo/InfoFile.h"
#include "linuxinfo/Text.h"
#include "software/InstallTimes.h"
#include "software/PackageKeys.h"

namespace dornaset {
namespace fs = boost::filesystem;

namespace {

constexpr std::string_view kInstallWord = " install ";

// Where the first install word of the line starts, or npos. A log line holds
// several spaces before the word, each of which a plain search would try.
std::size_t FindInstallWord(std::string_view line) {
  static const std::boyer_moore_horspool_searcher kSearcher(kInstallWord.begin(), kInstallWord.end());
  const auto found = kSearcher(line.begin(), line.end()).first;
  return found == line.end() ? std::string::npos : static_cast<std::size_t>(found - line.begin());
}

// The date text of each key's last install event. A real one is 19 bytes
// and is kept in place, so recording it, for every line of the log, costs
// no allocation and touches one cache line; a longer one is kept aside.
// Consecutive recordings of one text (a package-manager run writes many
// lines within one second) share a run number, for InstallTimes.
class LastDates {
 public:
  static constexpr std::uint32_t kNoRun = 0xFFFFFFFFu;

  explicit LastDates(std::size_t slots) : entries_(slots) {}

  void Set(std::size_t slot, std::string_view date) {
    if (runs_ == 0 || date != runText_) {
      // Past four thousand million runs the numbers would wrap; a log that
      // long cannot be read in the first place.
      if (runs_ >= kNoRun) throw std::length_error("too many install dates in app_install");
      ++runs_;
      runText_.assign(date);
    }
    Entry& entry = entries_[slot];
    entry.run = static_cast<std::uint32_t>(runs_ - 1);
    if (date.size() <= kInPlace) {
      entry.size = static_cast<std::uint8_t>(date.size());
      std::memcpy(entry.text, date.data(), date.size());
    } else {
      entry.size = kAside;
      aside_[slot].assign(date);
    }
  }

  /// Starts loading the slot's entry, which Set will write.
  void Prefetch(std::size_t slot) const { __builtin_prefetch(&entries_[slot], 1); }

  /// Empty for a key without install events.
  std::string_view Get(std::size_t slot) const {
    const Entry& entry = entries_[slot];
    if (entry.size == kAside) return aside_.at(slot);
    return std::string_view(entry.text, entry.size);
  }

  /// The run of the slot's text; kNoRun for a key without install events.
  std::uint32_t RunOf(std::size_t slot) const { return entries_[slot].run; }
  std::size_t runs() const { return runs_; }

 private:
  static constexpr std::size_t kInPlace = 23;
  static constexpr std::uint8_t kAside = 0xFF;
  struct Entry {
    char text[kInPlace] = {};
    std::uint8_t size = 0;  // kAside: the text is in aside_
    std::uint32_t run = kNoRun;
  };

  std::vector<Entry> entries_;
  std::unordered_map<std::size_t, std::string> aside_;
  std::size_t runs_ = 0;
  std::string runText_;  // the text of the last run
};

// A new record at the end of `list` with name and version from fields 1 and
// 2; a short line leaves them empty.
SoftwareInfo& StartRecord(std::vector<SoftwareInfo>& list, const std::vector<std::string_view>& fields) {
  SoftwareInfo& info = list.emplace_back();
  if (!fields.empty()) info.name = fields[0];
  if (fields.size() > 1) info.version = fields[1];
  return info;
}

// Lookups in tables of tens of thousands of keys wait on memory, not on the
// processor. So each line is read kAhead lines before its turn: `prepare`
// runs on it then (to compute a hash and prefetch the table entry), `midway`
// when it is halfway (to prefetch what that entry points at), and `use` when
// its turn comes, in file order. By then what it needs has arrived.
template <typename Item, std::size_t kAhead, typename Prepare, typename Midway, typename Use>
void ForEachLineAhead(LineReader& reader, Prepare prepare, Midway midway, Use use) {
  static_assert(kAhead >= 2);
  std::array<Item, kAhead> ring;
  const auto read = [&reader, &prepare](Item& item) {
    if (!reader.Next(item.line)) return false;
    prepare(item);
    return true;
  };
  std::size_t loaded = 0;
  while (loaded < kAhead && read(ring[loaded])) ++loaded;
  bool more = loaded == kAhead;
  for (std::size_t done = 0; done < loaded; ++done) {
    if (done + kAhead / 2 < loaded) midway(ring[(done + kAhead / 2) % kAhead]);
    Item& item = ring[done % kAhead];
    use(item);
    // Its place in the ring takes the line kAhead further on.
    more = more && read(item);
    if (more) ++loaded;
  }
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
  // The packages come first, so that only the keys they name are looked for
  // in the log: a log of years holds many more lines, and keys of packages
  // removed since, than there are packages.
  const std::size_t first = list.size();
  const fs::path appPath = InfoFilePath(linuxFolder_, "app");
  // A first look at "app", so the package list (and what goes with it) is
  // allocated once: growing a list of tens of thousands of records by
  // doubling moves them and touches twice their memory, which costs more
  // than reading the file twice.
  const LineCount app = CountLines(appPath);
  list.reserve(first + app.lines);
  PackageKeys keys(app.lines, app.bytes);
  std::vector<std::size_t> slotOfRecord;
  slotOfRecord.reserve(app.lines);
  {
    struct Line {
      std::string line;
      std::vector<std::string_view> fields;  // views into line
      std::uint64_t hash = 0;                // of the key, field 3
    };
    LineReader packages(appPath);
    ForEachLineAhead<Line, 16>(
        packages,
        [&keys](Line& next) {
          SplitFieldViews(next.line, next.fields);
          if (next.fields.size() <= 2) return;
          next.hash = PackageKeys::Hash(next.fields[2]);
          keys.Prefetch(next.hash);
        },
        [&keys](const Line& next) {
          if (next.fields.size() > 2) (void)keys.PrefetchKey(next.hash);
        },
        [&keys, &list, &slotOfRecord](const Line& next) {
          StartRecord(list, next.fields);
          slotOfRecord.push_back(next.fields.size() > 2 ? keys.Add(next.fields[2], next.hash) : PackageKeys::kAbsent);
        });
  }
  if (keys.size() == 0) return;

  // The last install event of a key wins, whatever its date says: the log is
  // in the order things happened.
  LastDates lastInstall(keys.size());
  {
    struct Line {
      std::string line;
      std::size_t at = std::string::npos;  // where the install word is
      std::uint64_t hash = 0;              // of the key after it
      std::string_view Key() const { return std::string_view(line).substr(at + kInstallWord.size()); }
    };
    LineReader log(InfoFilePath(linuxFolder_, "app_install"));
    ForEachLineAhead<Line, 16>(
        log,
        [&keys](Line& next) {
          next.at = FindInstallWord(next.line);
          if (next.at == std::string::npos) return;
          next.hash = PackageKeys::Hash(next.Key());
          keys.Prefetch(next.hash);
        },
        [&keys, &lastInstall](const Line& next) {
          if (next.at == std::string::npos) return;
          const std::size_t slot = keys.PrefetchKey(next.hash);
          if (slot != PackageKeys::kAbsent) lastInstall.Prefetch(slot);
        },
        // In file order, so the last install event of a key is the one that stays.
        [&keys, &lastInstall](const Line& next) {
          if (next.at == std::string::npos) return;
          const std::size_t slot = keys.Find(next.Key(), next.hash);
          if (slot != PackageKeys::kAbsent) lastInstall.Set(slot, std::string_view(next.line).substr(0, next.at));
        });
  }

  // Converted in package order: for a local time that occurs twice (the hour
  // the clocks go back) the C library's answer depends on its previous
  // conversion, so the order is part of the result (see InstallTimes).
  constexpr std::size_t kAhead = 16;
  InstallTimes times(lastInstall.runs());
  for (std::size_t i = 0; i < slotOfRecord.size(); ++i) {
    if (i + kAhead < slotOfRecord.size() && slotOfRecord[i + kAhead] != PackageKeys::kAbsent) {
      const std::uint32_t run = lastInstall.RunOf(slotOfRecord[i + kAhead]);
      if (run != LastDates::kNoRun) times.Prefetch(run);
    }
    if (slotOfRecord[i] == PackageKeys::kAbsent) continue;
    const std::uint32_t run = lastInstall.RunOf(slotOfRecord[i]);
    if (run == LastDates::kNoRun) continue;
    list[first + i].installTime = times.Convert(run, lastInstall.Get(slotOfRecord[i]));
  }
}

void CSWInfoManager::CollectPackagesWithInstallTimes(std::vector<SoftwareInfo>& list) {
  const fs::path appPath = InfoFilePath(linuxFolder_, "app");
  list.reserve(list.size() + CountLines(appPath).lines);
  LineReader packages(appPath);
  std::string line;
  std::vector<std::string_view> fields;
  while (packages.Next(line)) {
    SplitFieldViews(line, fields);
    SoftwareInfo& info = StartRecord(list, fields);
    std::uint64_t seconds = 0;
    // A number beyond 64 bits is no time at all.
    if (fields.size() > 2 && ParseUnsigned64(fields[2], seconds)) info.installTime = static_cast<std::int64_t>(seconds);
  }
}

bool CSWInfoManager::Write(ByteSink& sink) {
  if (record_ == nullptr) throw std::out_of_range("software file without an inventory record");
  FillSoftwareHeader(header_, *record_);
  return WriteSoftwareFile(sink, header_, software);
}

}  // namespace dornaset
