#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace dornaset {

/// Converts install date texts ("YYYY-MM-DD hh:mm:ss", local time) one after
/// another, each exactly as converting that text on its own at that point of
/// the sequence would, but asking the C library again only when needed.
/// Texts come in groups ("runs", numbered from 0): a package-manager run
/// writes many lines within one second, and equal texts may share a run.
///
/// Why the sequence matters: the C library's mktime starts its search from
/// its previous answer; it keeps that answer minus the requested local time
/// read as UTC (the "start"). For a local time that occurs twice, in the
/// hour the clocks go back, the start decides which of the two instants
/// comes out. An answer is therefore fixed by the text and the start it was
/// asked with. For each run the converter keeps the last answer and its
/// start, and reuses it only when asked from that same start and when the
/// answer leaves the start where it is, which is what the library, asked,
/// would also do: so the library's own start stays exactly what converting
/// every text would have made it. Until the first conversion, and after an
/// answer of -1 (which may be a failure that leaves the start as it was),
/// the start is unknown and the library is asked.
///
/// Nothing else may convert local times while a converter is in use.
class InstallTimes {
 public:
  explicit InstallTimes(std::size_t runs) : known_(runs) {}

  /// The time of `date`, a text of run `run`: 0 for a text shorter than 17
  /// characters (which is not converted at all), otherwise the local-time
  /// conversion of its six fields, -1 when that fails.
  std::int64_t Convert(std::size_t run, std::string_view date);

  /// Starts loading what converting a text of `run` reads.
  void Prefetch(std::size_t run) const { __builtin_prefetch(&known_[run]); }

 private:
  static constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::min();
  struct Known {
    std::int64_t start = kUnknown;  // the start the answer was asked from
    std::int64_t time = 0;
  };

  std::vector<Known> known_;
  std::optional<std::int64_t> start_;
};

}  // namespace dornaset
