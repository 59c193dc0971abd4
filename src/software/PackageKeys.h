#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dornaset {

/// The package keys of "app", each with a slot number in the order first
/// seen. The install log asks for a key on every one of its lines, hundreds
/// of thousands of them, so the keys sit back to back in one text and the
/// table is a flat array of 16-byte entries that say where their key is: a
/// lookup reads one entry and one key instead of a chain of separately
/// allocated nodes, and a caller can start loading the entry ahead of time.
class PackageKeys {
 public:
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

  /// Room for `keys` keys of `bytes` bytes together, allocated at once; more
  /// keys still fit, the table then grows.
  PackageKeys(std::size_t keys, std::size_t bytes);

  std::size_t size() const { return size_; }

  static std::uint64_t Hash(std::string_view key);

  /// The slot of `key`, added when it is new. Throws std::length_error past
  /// four thousand million keys or bytes of keys.
  std::size_t Add(std::string_view key) { return Add(key, Hash(key)); }
  /// The same, with the key's Hash already at hand.
  std::size_t Add(std::string_view key, std::uint64_t hash);

  /// Starts loading the entry where a lookup of `hash` begins.
  void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&table_[hash & (table_.size() - 1)]); }

  /// For a lookup of `hash` a few steps ahead: starts loading the key of the
  /// entry where the lookup begins and returns that entry's slot (the likely
  /// answer of Find), or kAbsent when the entry is free or holds another hash.
  std::size_t PrefetchKey(std::uint64_t hash) const;

  /// The slot of `key`, whose Hash is `hash`; kAbsent when it was never added.
  std::size_t Find(std::string_view key, std::uint64_t hash) const;

 private:
  struct Entry {
    std::uint32_t tag = 0;          // the hash's high half, to skip most key comparisons
    std::uint32_t slotPlusOne = 0;  // 0: a free entry
    std::uint32_t start = 0;        // the key is text_[start, start + length)
    std::uint32_t length = 0;
  };

  std::size_t Probe(std::string_view key, std::uint64_t hash) const;
  void Grow();

  std::string text_;  // every key, back to back
  std::size_t size_ = 0;
  std::vector<Entry> table_;  // open addressing, linear probing, a power of two long
};

}  // namespace dornaset
