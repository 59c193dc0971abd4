#include "linuxinfo/Pattern.h"

#include <gtest/gtest.h>

namespace dornaset {
namespace {

TEST(Pattern, SearchFindsTheLeftmostMatchWithGroups) {
  const Pattern p("inet +(\\S+)/(\\S+)(?: |$)");
  std::vector<std::string> g;
  ASSERT_TRUE(p.Search("    inet 192.168.1.10/24 brd 192.168.1.255 scope global eth0", &g));
  EXPECT_EQ(g[1], "192.168.1.10");
  EXPECT_EQ(g[2], "24");
  ASSERT_TRUE(p.Search("inet 10.0.0.1/8", &g));  // "$" at the end of the text
  EXPECT_EQ(g[2], "8");
}

TEST(Pattern, UnmatchedGroupsReadAsEmpty) {
  const Pattern p("inet addr:(\\S+)(?: +Bcast:(\\S+))? +Mask:(\\S+)");
  std::vector<std::string> g;
  ASSERT_TRUE(p.Search("inet addr:127.0.0.1  Mask:255.0.0.0", &g));
  EXPECT_EQ(g[1], "127.0.0.1");
  EXPECT_EQ(g[2], "");
  EXPECT_EQ(g[3], "255.0.0.0");
}

TEST(Pattern, AnchorsHoldForTheWholeTextNotForLines) {
  // Boost's Perl mode would let "$" match before a CR; ECMAScript does not.
  const Pattern digits("^\\d+$");
  EXPECT_TRUE(digits.Search("1614801967"));
  EXPECT_FALSE(digits.Search("123\r456"));
  EXPECT_FALSE(digits.Search("123\n"));
  EXPECT_TRUE(Pattern("^\\d{14}$").Matches("20210304050607"));
  EXPECT_FALSE(Pattern("^\\d{14}$").Matches("2021030405060"));
}

TEST(Pattern, LongLinesNeitherCrashNorRecurse) {
  const std::string digits(1000000, '7');
  EXPECT_TRUE(Pattern("^\\d+$").Search(digits));
  EXPECT_FALSE(Pattern("^\\d+$").Search(digits + "x"));
}

TEST(Pattern, ReplaceAllRemovesEveryMatch) {
  EXPECT_EQ(Pattern("[^.0-9]").ReplaceAll("x86_64", ""), "8664");
  EXPECT_EQ(Pattern("kB").ReplaceAll(" 16318412 kB", ""), " 16318412 ");
}

}  // namespace
}  // namespace dornaset
