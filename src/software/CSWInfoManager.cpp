#include "software/CSWInfoManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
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
  /// How many slots it has room for.
  std::size_t size() const { return entries_.size(); }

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

// A log piece below this size is read on the thread that has the rest: a
// second thread costs more than it saves on a few thousand lines.
constexpr std::uint64_t kLogPieceForAThread = 1024 * 1024;

// How many install times are converted between two reports to the writer.
constexpr std::size_t kPublishEvery = 512;

// Records, for every key of `keys`, the date of its last install event in
// the lines of `log`.
void FindLastInstalls(LineReader& log, const PackageKeys& keys, LastDates& lastInstall) {
  struct Line {
    std::string line;
    std::size_t at = std::string::npos;  // where the install word is
    std::uint64_t hash = 0;              // of the key after it
    std::string_view Key() const { return std::string_view(line).substr(at + kInstallWord.size()); }
  };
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

// The last install event of each key over the pieces of the log, in order:
// the latest piece that has one holds it. The runs of the pieces are
// numbered on from one piece to the next, so a run number still names one
// text. (A run that a cut divides becomes two runs of the same text, which
// only costs InstallTimes one more question to the library.)
class LastInstall {
 public:
  explicit LastInstall(const std::vector<LastDates>& pieces) : pieces_(pieces) {
    for (const LastDates& piece : pieces_) {
      firstRun_.push_back(runs_);
      runs_ += piece.runs();
    }
  }

  std::size_t runs() const { return runs_; }

  /// The piece that holds the key's last install event and the run of its
  /// text over all pieces; no piece for a key without install events.
  std::pair<const LastDates*, std::size_t> Of(std::size_t slot) const {
    for (std::size_t i = pieces_.size(); i-- > 0;) {
      const std::uint32_t run = pieces_[i].RunOf(slot);
      if (run != LastDates::kNoRun) return {&pieces_[i], firstRun_[i] + run};
    }
    return {nullptr, 0};
  }

 private:
  const std::vector<LastDates>& pieces_;
  std::vector<std::size_t> firstRun_;
  std::size_t runs_ = 0;
};

}  // namespace

// What converting the install times needs, once the log has been read.
struct CSWInfoManager::InstallDates {
  PackageList packages;
  std::vector<LineReader> log;    // the pieces of the install log
  std::vector<LastDates> pieces;  // the last install dates in each piece of the log
};

CSWInfoManager::~CSWInfoManager() {
  // The other threads fill `software`; they must be done before it goes.
  if (reading_.valid()) reading_.wait();
  if (converting_.valid()) converting_.wait();
}

bool CSWInfoManager::Run() {
  overlapWriting_ = true;
  try {
    const bool made = CBaseInfoManager::Run();
    overlapWriting_ = false;
    return made;
  } catch (...) {
    overlapWriting_ = false;
    throw;
  }
}

void CSWInfoManager::StartReading() {
  if (reading_.valid()) return;
  if (converting_.valid()) converting_.wait();  // of an earlier collection; its list goes now
  header_.collectStartTime = Now();
  software.clear();
  // Any kind of entry counts: a folder named app_install still selects the
  // install-log reading (which then finds no lines in it).
  withInstallLog_ = EntryExists(InfoFilePath(linuxFolder_, "app_install"));
  if (!withInstallLog_) return;  // a package list alone is read in no time
  const fs::path appPath = InfoFilePath(linuxFolder_, "app");
  // Opened here, on the job's thread, where a stop of the job and the notes
  // about refused links take effect; only the reading moves.
  const LineCount count = CountLines(appPath);
  appCount_ = count;
  auto reader = std::make_shared<LineReader>(appPath);
  // The list's memory, tens of megabytes for a large list, is faulted in by
  // this thread while the reading thread fills the list from its start.
  software.reserve(count.lines);
  os::PreferHugePages(software.data(), software.capacity() * sizeof(SoftwareInfo));
  const std::size_t filledFirst = software.capacity() / 4;
  const SoftwareInfo* const later = software.data() + filledFirst;
  const std::size_t laterBytes = (software.capacity() - filledFirst) * sizeof(SoftwareInfo);
  try {
    reading_ =
        std::async(std::launch::async, [this, reader, count] { return ReadPackageList(*reader, count, software); });
    os::PopulateMemory(later, laterBytes);
  } catch (const std::system_error&) {
    // No thread to be had: Collect reads the list itself.
    reading_ = {};
  }
}

void CSWInfoManager::Collect() {
  if (!reading_.valid()) StartReading();
  if (!withInstallLog_) {
    CollectPackagesWithInstallTimes(software);
    header_.collectEndTime = Now();
    return;
  }
  // While the other thread still reads the package list, the log is opened
  // and the tables its reading fills are made, each with room for as many
  // keys as the list has lines, the most it can name.
  auto dates = std::make_shared<InstallDates>(PrepareInstallDates(appCount_.lines));
  // A list read on the other thread, or else read now.
  if (reading_.valid()) {
    dates->packages = reading_.get();
  } else {
    LineReader reader(InfoFilePath(linuxFolder_, "app"));
    dates->packages = ReadPackageList(reader, appCount_, software);
  }
  FindLastInstallDates(*dates);
  // Every file has been read: the rest is arithmetic.
  header_.collectEndTime = Now();
  converted_.store(0, std::memory_order_relaxed);
  if (overlapWriting_) {
    // Within Run the times are converted while the file is being written,
    // a record at a time ahead of the writer (see Write).
    try {
      converting_ =
          std::async(std::launch::async, [this, dates] { ConvertInstallTimes(*dates, software, &converted_); });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: converted here.
    }
  }
  ConvertInstallTimes(*dates, software, nullptr);
}

void CSWInfoManager::CollectPackagesWithInstallLog(std::vector<SoftwareInfo>& list) {
  const fs::path appPath = InfoFilePath(linuxFolder_, "app");
  const LineCount count = CountLines(appPath);
  LineReader reader(appPath);
  InstallDates dates = PrepareInstallDates(count.lines);
  dates.packages = ReadPackageList(reader, count, list);
  FindLastInstallDates(dates);
  ConvertInstallTimes(dates, list, nullptr);
}

// The packages come first, so that only the keys they name are looked for
// in the log: a log of years holds many more lines, and keys of packages
// removed since, than there are packages.
CSWInfoManager::PackageList CSWInfoManager::ReadPackageList(LineReader& packages, const LineCount& app,
                                                            std::vector<SoftwareInfo>& list) {
  // The package list (and what goes with it) is allocated once, from a first
  // look at "app": growing a list of tens of thousands of records by
  // doubling moves them and touches twice their memory, which costs more
  // than reading the file twice.
  PackageList result{list.size(), PackageKeys(app.lines, app.bytes), {}};
  PackageKeys& keys = result.keys;
  std::vector<std::size_t>& slotOfRecord = result.slotOfRecord;
  list.reserve(result.first + app.lines);
  os::PreferHugePages(list.data() + list.size(), (list.capacity() - list.size()) * sizeof(SoftwareInfo));
  slotOfRecord.reserve(app.lines);
  struct Line {
    std::string line;
    std::vector<std::string_view> fields;  // views into line
    std::uint64_t hash = 0;                // of the key, field 3
  };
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
  return result;
}

// A long log is read in two pieces at once (see FindLastInstallDates).
CSWInfoManager::InstallDates CSWInfoManager::PrepareInstallDates(std::size_t keys) {
  InstallDates dates;
  dates.log = SplitLineReaders(InfoFilePath(linuxFolder_, "app_install"), 2, kLogPieceForAThread);
  dates.pieces.reserve(dates.log.size());
  for (std::size_t i = 0; i < dates.log.size(); ++i) dates.pieces.emplace_back(keys);
  return dates;
}

void CSWInfoManager::FindLastInstallDates(InstallDates& dates) {
  const PackageKeys& keys = dates.packages.keys;
  if (keys.size() == 0) return;
  if (keys.size() > dates.pieces.front().size()) throw std::logic_error("install dates prepared for fewer keys");

  // The last install event of a key wins, whatever its date says: the log is
  // in the order things happened. Each piece of the log is read on a thread
  // of its own, and an event of a later piece wins over one of an earlier.
  std::vector<LineReader>& pieces = dates.log;
  std::vector<LastDates>& lastInstall = dates.pieces;
  std::vector<std::future<void>> others;
  std::exception_ptr failure;
  try {
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      others.push_back(std::async(std::launch::async, FindLastInstalls, std::ref(pieces[i]), std::cref(keys),
                                  std::ref(lastInstall[i])));
    }
  } catch (const std::system_error&) {
    // No thread to be had: the pieces without one are read here.
  }
  // The others are waited for even when a piece fails here, since they use
  // what this frame holds.
  try {
    FindLastInstalls(pieces[0], keys, lastInstall[0]);
    for (std::size_t i = others.size() + 1; i < pieces.size(); ++i) FindLastInstalls(pieces[i], keys, lastInstall[i]);
  } catch (...) {
    failure = std::current_exception();
  }
  for (std::future<void>& other : others) {
    try {
      other.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void CSWInfoManager::ConvertInstallTimes(const InstallDates& dates, std::vector<SoftwareInfo>& list,
                                         std::atomic<std::size_t>* converted) {
  // Tells the writer how many records of the list are final; every one of
  // them when this ends, however it ends.
  const auto publish = [converted](std::size_t records) {
    if (converted == nullptr) return;
    converted->store(records, std::memory_order_release);
    converted->notify_all();
  };
  struct AllFinal {
    std::atomic<std::size_t>* converted;
    ~AllFinal() {
      if (converted == nullptr) return;
      converted->store(std::numeric_limits<std::size_t>::max(), std::memory_order_release);
      converted->notify_all();
    }
  } allFinal{converted};

  const std::vector<std::size_t>& slotOfRecord = dates.packages.slotOfRecord;
  const std::size_t first = dates.packages.first;
  if (dates.packages.keys.size() == 0) return;
  const LastInstall last(dates.pieces);

  // Converted in package order: for a local time that occurs twice (the hour
  // the clocks go back) the C library's answer depends on its previous
  // conversion, so the order is part of the result (see InstallTimes).
  constexpr std::size_t kAhead = 16;
  InstallTimes times(last.runs());
  for (std::size_t i = 0; i < slotOfRecord.size(); ++i) {
    if (i + kAhead < slotOfRecord.size() && slotOfRecord[i + kAhead] != PackageKeys::kAbsent) {
      const auto [piece, run] = last.Of(slotOfRecord[i + kAhead]);
      if (piece != nullptr) times.Prefetch(run);
    }
    // Often enough for the writer never to wait long, seldom enough that
    // it costs nothing.
    if (i % kPublishEvery == 0) publish(first + i);
    if (slotOfRecord[i] == PackageKeys::kAbsent) continue;
    const auto [piece, run] = last.Of(slotOfRecord[i]);
    if (piece == nullptr) continue;
    list[first + i].installTime = times.Convert(run, piece->Get(slotOfRecord[i]));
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
  if (!converting_.valid()) return WriteSoftwareFile(sink, header_, software);
  // The install times are still being converted: each record waits for its
  // own, so the encryption, the longest part of a job, goes on meanwhile.
  const bool written = WriteSoftwareFile(sink, header_, software, [this](std::size_t needed) {
    std::size_t final = converted_.load(std::memory_order_acquire);
    while (final < needed) {
      converted_.wait(final, std::memory_order_acquire);
      final = converted_.load(std::memory_order_acquire);
    }
    return final;
  });
  converting_.get();  // a failure of the conversion fails the file
  return written;
}

}  // namespace dornaset
