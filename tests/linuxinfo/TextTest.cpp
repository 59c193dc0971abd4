#include "linuxinfo/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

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
  EXPECT_EQ(SplitFields(" word"), (V{"", "word"}));
  EXPECT_EQ(SplitFields("word "), (V{"word", ""}));
  EXPECT_EQ(SplitFields(""), (V{""}));
  EXPECT_EQ(SplitFields("a\tb c"), (V{"a\tb", "c"}));
}

TEST(ParseInt, FollowsAtoiAndClamps) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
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
  std::uint64_t v = 1;
  EXPECT_TRUE(ParseUnsigned64("1614801967", v));
  EXPECT_EQ(v, 1614801967u);
  EXPECT_TRUE(ParseUnsigned64("18446744073709551615", v));
  EXPECT_EQ(v, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(ParseUnsigned64("18446744073709551616", v));
  EXPECT_FALSE(ParseUnsigned64(std::string(25, '9'), v));
  EXPECT_TRUE(ParseUnsigned64("abc", v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(ParseUnsigned64("-1", v));
  EXPECT_EQ(v, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace dornaset
