/*
 * Checks Pattern against fixed cases and against std::regex in ECMAScript mode. Search finds the
 * leftmost match and fills a vector with the whole match at index 0 and each group after it.
 * Matches needs the whole text, and ReplaceAll removes every match. The tests also fix how anchors
 * and "." treat control characters, and that a million-character line is handled.
 */
#include "linuxinfo/Pattern.h"

#include <gtest/gtest.h>

#include <regex>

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
  // The optional Bcast group took no part in the match, yet it keeps its slot: g has four entries
  // and g[2] reads as empty.
  EXPECT_EQ(g[2], "");
  EXPECT_EQ(g[3], "255.0.0.0");
}

TEST(Pattern, AnchorsHoldForTheWholeTextNotForLines) {
  // Boost's Perl mode would let "$" match before a CR; ECMAScript does not.
  const Pattern digits("^\\d+$");
  EXPECT_TRUE(digits.Search("1614801967"));
  EXPECT_FALSE(digits.Search("123\r456"));
  // Nor before a trailing newline: with no multi-line mode, "^" and "$" see only the two ends of
  // the whole text.
  EXPECT_FALSE(digits.Search("123\n"));
  EXPECT_TRUE(Pattern("^\\d{14}$").Matches("20210304050607"));
  EXPECT_FALSE(Pattern("^\\d{14}$").Matches("2021030405060"));
}

TEST(Pattern, LongLinesNeitherCrashNorRecurse) {
  const std::string digits(1000000, '7');
  EXPECT_TRUE(Pattern("^\\d+$").Search(digits));
  EXPECT_FALSE(Pattern("^\\d+$").Search(digits + "x"));
}

// On short texts std::regex is a faithful ECMAScript engine: every pattern the
// collectors use, and the shapes of "." that matter, must agree with it on
// the control characters where engines differ.
TEST(Pattern, AgreesWithStdRegexEcmaScript) {
  const std::vector<const char*> patterns = {
      R"re(TYPE="(.*)" MODEL="(.*)" SIZE="(.*)" KNAME="(.*)")re",
      R"(ether +(\S+)(?: |$))",
      R"(inet addr:(\S+)(?: +Bcast:(\S+))? +Mask:(\S+))",
      R"(inet +(\S+) +netmask +(\S+)(?: |$))",
      R"(inet +(\S+)/(\S+)(?: |$))",
      R"(^\d+$)",
      R"(^\d{14}$)",
      R"([^.0-9])",
      "kB",
      "a.b",
      "^.*$",
      R"(a\.b)",
      "[.]x",
      R"([\].]+)",
  };
  std::vector<std::string> texts = {"", "a.b", "axb", "a..b", "1.5", "kB", "x86_64", "20210109145913"};
  // Each of the six control characters goes into the middle of a plain text and of the shapes the
  // collector patterns read, so "." and "\S" are tried on it.
  for (const char c : std::string("\n\r\f\v\t\x85", 6)) {
    texts.push_back(std::string("a") + c + "b");
    texts.push_back(std::string("TYPE=\"disk\" MODEL=\"A") + c + "B\" SIZE=\"1\" KNAME=\"sda\"");
    texts.push_back(std::string("ether 00:11") + c + " x");
    texts.push_back(std::string("inet 10.0.0.1/8") + c + " x");
  }
  // Built with an explicit length so the NUL stays inside the text instead of ending it.
  texts.push_back(std::string("a\0b", 3));
  for (const char* pattern : patterns) {
    const Pattern ours(pattern);
    const std::regex reference(pattern, std::regex::ECMAScript);
    for (const std::string& text : texts) {
      std::smatch match;
      const bool found = std::regex_search(text, match, reference);
      std::vector<std::string> groups;
      EXPECT_EQ(ours.Search(text, &groups), found) << pattern << " on " << ::testing::PrintToString(text);
      if (found) {
        // Every group, matched or not, must line up with std::smatch, where an unmatched group's
        // str() is empty.
        ASSERT_EQ(groups.size(), match.size()) << pattern;
        for (std::size_t i = 0; i < match.size(); ++i)
          EXPECT_EQ(groups[i], match[i].str()) << pattern << " group " << i;
      }
      EXPECT_EQ(ours.Matches(text), std::regex_match(text, reference))
          << pattern << " on " << ::testing::PrintToString(text);
      EXPECT_EQ(ours.ReplaceAll(text, ""), std::regex_replace(text, reference, "")) << pattern;
    }
  }
}

TEST(Pattern, ReplaceAllRemovesEveryMatch) {
  // Every character other than "." and the digits goes, so "x" and "_" drop out of "x86_64".
  EXPECT_EQ(Pattern("[^.0-9]").ReplaceAll("x86_64", ""), "8664");
  EXPECT_EQ(Pattern("kB").ReplaceAll(" 16318412 kB", ""), " 16318412 ");
}

}  // namespace
}  // namespace dornaset
