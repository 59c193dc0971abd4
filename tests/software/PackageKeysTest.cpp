#include "software/PackageKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dornaset {
namespace {

// Slots in the order keys are first added, whatever the table's size: one
// sized for no keys at all grows many times on the way.
TEST(PackageKeys, SlotsInFirstSeenOrderThroughEveryGrowth) {
  for (const std::size_t expected : {std::size_t{0}, std::size_t{20000}}) {
    PackageKeys keys(expected, 0);
    std::vector<std::string> added;
    for (int i = 0; i < 20000; ++i) added.push_back("lib" + std::to_string(i * 7919 % 20000) + ":amd64");
    added.push_back("");  // the empty key is a key like any other
    for (std::size_t i = 0; i < added.size(); ++i) ASSERT_EQ(keys.Add(added[i]), i) << added[i];
    EXPECT_EQ(keys.size(), added.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
      EXPECT_EQ(keys.Add(added[i]), i) << "added again: " << added[i];
      EXPECT_EQ(keys.Find(added[i], PackageKeys::Hash(added[i])), i) << added[i];
    }
    EXPECT_EQ(keys.size(), added.size());
    for (const std::string absent : {"lib20000:amd64", "lib1:amd6", "lib1:amd64 ", "Lib1:amd64", " "}) {
      EXPECT_EQ(keys.Find(absent, PackageKeys::Hash(absent)), PackageKeys::kAbsent) << absent;
    }
  }
}

// The look-ahead hint names a slot that exists, and for a key that was added
// it names that key's slot (unless another key sits first in its probe run).
TEST(PackageKeys, PrefetchKeyNamesAnExistingSlot) {
  PackageKeys keys(100, 0);
  for (int i = 0; i < 400; ++i) keys.Add("k" + std::to_string(i));
  int hits = 0;
  for (int i = 0; i < 800; ++i) {
    const std::string key = "k" + std::to_string(i);
    const std::uint64_t hash = PackageKeys::Hash(key);
    const std::size_t hint = keys.PrefetchKey(hash);
    if (hint == PackageKeys::kAbsent) continue;
    EXPECT_LT(hint, keys.size()) << key;
    if (hint == keys.Find(key, hash)) ++hits;
  }
  EXPECT_GT(hits, 300);
}

}  // namespace
}  // namespace dornaset
