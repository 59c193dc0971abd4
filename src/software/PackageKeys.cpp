#include "software/PackageKeys.h"

#include <functional>
#include <stdexcept>

namespace dornaset {
namespace {

// A power of two at least twice `keys`: at most half the entries are used,
// so probe runs stay short.
std::size_t TableSizeFor(std::size_t keys) {
  std::size_t size = 1024;
  while (size < 2 * keys) size *= 2;
  return size;
}

std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

}  // namespace

PackageKeys::PackageKeys(std::size_t keys, std::size_t bytes) : table_(TableSizeFor(keys)) { text_.reserve(bytes); }

std::uint64_t PackageKeys::Hash(std::string_view key) { return std::hash<std::string_view>()(key); }

std::size_t PackageKeys::Add(std::string_view key, std::uint64_t hash) {
  Entry& entry = table_[Probe(key, hash)];
  if (entry.slotPlusOne != 0) return entry.slotPlusOne - 1;
  // Entries keep slots and offsets in 32 bits; a package list that large
  // would not fit in memory as records anyway.
  if (size_ + 1 >= 0xFFFFFFFFu || text_.size() + key.size() > 0xFFFFFFFFu) {
    throw std::length_error("too many package keys in app");
  }
  entry = Entry{Tag(hash), static_cast<std::uint32_t>(size_ + 1), static_cast<std::uint32_t>(text_.size()),
                static_cast<std::uint32_t>(key.size())};
  text_.append(key);
  ++size_;
  if (2 * size_ > table_.size()) Grow();
  return size_ - 1;
}

std::size_t PackageKeys::Find(std::string_view key, std::uint64_t hash) const {
  const Entry& entry = table_[Probe(key, hash)];
  return entry.slotPlusOne == 0 ? kAbsent : entry.slotPlusOne - 1;
}

std::size_t PackageKeys::PrefetchKey(std::uint64_t hash) const {
  const Entry& entry = table_[hash & (table_.size() - 1)];
  if (entry.slotPlusOne == 0 || entry.tag != Tag(hash)) return kAbsent;
  __builtin_prefetch(text_.data() + entry.start);
  return entry.slotPlusOne - 1;
}

// The entry that holds `key`, or the free entry where it would go.
std::size_t PackageKeys::Probe(std::string_view key, std::uint64_t hash) const {
  const std::size_t mask = table_.size() - 1;
  const std::uint32_t tag = Tag(hash);
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    const Entry& entry = table_[at];
    if (entry.slotPlusOne == 0) return at;
    if (entry.tag == tag && entry.length == key.size() &&
        std::string_view(text_).substr(entry.start, entry.length) == key) {
      return at;
    }
  }
}

void PackageKeys::Grow() {
  std::vector<Entry> old(table_.size() * 2);
  old.swap(table_);  // table_ is now the empty, larger one
  const std::size_t mask = table_.size() - 1;
  for (const Entry& entry : old) {
    if (entry.slotPlusOne == 0) continue;
    std::size_t at = static_cast<std::size_t>(Hash(std::string_view(text_).substr(entry.start, entry.length))) & mask;
    while (table_[at].slotPlusOne != 0) at = (at + 1) & mask;
    table_[at] = entry;
  }
}

}  // namespace dornaset
