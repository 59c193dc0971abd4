/*
 * Checks the text helpers. Trim strips the six C-locale white-space characters at the two ends
 * only. SplitFields and SplitFieldViews split on spaces with runs compressed. The integer parsers
 * follow atoi, atoll and strtoull, and the signed ones clamp on overflow. SplitFieldViews fills a
 * vector the caller passes in with views into the line, so the line must outlive them. A seeded
 * random comparison against Boost's split checks the splitting on many shapes.
 */
#include "linuxinfo/Text.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace dornaset {
namespace {

TEST(Trim, DropsTheSixWhiteSpaceCharactersAtBothEndsOnly) {
  EXPECT_EQ(Trim("  a  b  "), "a  b");
  EXPECT_EQ(Trim(" \t\n\v\f\r"), "");
  EXPECT_EQ(Trim("\r\nx\t"), "x");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\xa0x\xa0"), "\xa0x\xa0");  // not white space in the C locale
}

TEST(SplitFields, CompressesRunsOfSpacesOnly) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitFields("/dev/sda1  ext4 100"), (V{"/dev/sda1", "ext4", "100"}));
  // A leading space still gives an empty first field, and a trailing one an empty last field.
  EXPECT_EQ(SplitFields(" word"), (V{"", "word"}));
  EXPECT_EQ(SplitFields("word "), (V{"word", ""}));
  // Empty text gives one empty field, not an empty vector.
  EXPECT_EQ(SplitFields(""), (V{""}));
  // Only the space separates: the tab stays inside the first field.
  EXPECT_EQ(SplitFields("a\tb c"), (V{"a\tb", "c"}));
}

// The readers split with a hand-written scan; it must give exactly the fields
// of Boost's split with token compression, on the odd shapes and on random
// lines of spaces, tabs, CRs, NULs and high bytes.
TEST(SplitFieldViews, SameFieldsAsBoostSplitOnEdgeCasesAndRandomLines) {
  std::vector<std::string> lines = {"", " ", "  ", "a", " a", "a ", "  a  ", "a  b", "a b c", "\t", "a\t b"};
  for (const std::string& odd :
       {std::string("a\0 b", 4), std::string("\xff \xfe"), std::string("name version key:arch x")}) {
    lines.push_back(odd);
  }
  // The fixed seed makes the 20000 random lines the same on every run.
  std::mt19937 random(2024);
  // The first part is built with an explicit length and the NUL is appended on its own, so neither
  // is lost; four of the eleven characters are spaces, so runs of spaces are common.
  const std::string alphabet = std::string(" \ta\r\xff", 5) + '\0' + "   bc";
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 23, so empty lines come up too.
    std::string line(random() % 24, ' ');
    for (char& c : line) c = alphabet[random() % alphabet.size()];
    lines.push_back(line);
  }
  std::vector<std::string_view> views;
  for (const std::string& line : lines) {
    std::vector<std::string> expected;
    boost::algorithm::split(expected, line, boost::algorithm::is_any_of(" "), boost::algorithm::token_compress_on);
    EXPECT_EQ(SplitFields(line), expected) << '"' << line << '"';
    // One vector is reused for all lines, so each call must replace what the last line left in it.
    SplitFieldViews(line, views);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), expected) << '"' << line << '"';
    for (std::string_view field : views) {
      // Views into the line itself, never into a copy.
      EXPECT_TRUE(field.data() >= line.data() && field.data() + field.size() <= line.data() + line.size());
    }
  }
}

TEST(ParseInt, FollowsAtoiAndClamps) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Parsing stops at the first non-digit ("2400.000" gives 2400) and skips leading white space. A
  // sign followed by a space gives 0. Past the int32 range the value clamps to the nearest limit
  // instead of wrapping.
  for (const Case& c : std::vector<Case>{{"2400.000", 2400},
                                         {"2048 kB", 2048},
                                         {"  \t-17x", -17},
                                         {"+5", 5},
                                         {"letters", 0},
                                         {"", 0},
                                         {"- 5", 0},
                                         {"2147483647", 2147483647},
                                         {"2147483648", 2147483647},
                                         {"99999999999999999999", 2147483647},
                                         {"-2147483648", std::numeric_limits<std::int32_t>::min()},
                                         {"-2147483649", std::numeric_limits<std::int32_t>::min()}}) {
    EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
  }
}

TEST(ParseInt64, FollowsAtollAndClamps) {
  EXPECT_EQ(ParseInt64("500107862016"), 500107862016);
  EXPECT_EQ(ParseInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ParseInt64("9223372036854775808"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ParseInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ParseInt64("-99999999999999999999"), std::numeric_limits<std::int64_t>::min());
}

TEST(ParseUnsigned64, FollowsStrtoull) {
  // v starts at 1, so every value the parses store shows in the checks.
  std::uint64_t v = 1;
  EXPECT_TRUE(ParseUnsigned64("1614801967", v));
  EXPECT_EQ(v, 1614801967u);
  EXPECT_TRUE(ParseUnsigned64("18446744073709551615", v));
  EXPECT_EQ(v, std::numeric_limits<std::uint64_t>::max());
  // False only on overflow: one past the maximum, or 25 nines.
  EXPECT_FALSE(ParseUnsigned64("18446744073709551616", v));
  EXPECT_FALSE(ParseUnsigned64(std::string(25, '9'), v));
  // Text with no digits still succeeds and stores 0, as strtoull does.
  EXPECT_TRUE(ParseUnsigned64("abc", v));
  EXPECT_EQ(v, 0u);
  // A minus sign negates in unsigned arithmetic, so "-1" becomes the largest value.
  EXPECT_TRUE(ParseUnsigned64("-1", v));
  EXPECT_EQ(v, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace dornaset
