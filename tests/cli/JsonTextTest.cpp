#include <gtest/gtest.h>

#include "cli/DecodeJson.h"

namespace dornaset {
namespace {

TEST(JsonText, ValidUtf8PassesAndInvalidBytesAreRecoverable) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x7f", "\"\\u007f\""},
      {"準備完了", "\"準備完了\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      // Not UTF-8: a Latin-1 byte, a cut sequence, an overlong form, a surrogate.
      {"lat\xe9", "{\"invalid_utf8\": \"lat\\u00e9\"}"},
      {"\xe6\xba", "{\"invalid_utf8\": \"\\u00e6\\u00ba\"}"},
      {"\xc0\xaf", "{\"invalid_utf8\": \"\\u00c0\\u00af\"}"},
      {"\xed\xa0\x80", "{\"invalid_utf8\": \"\\u00ed\\u00a0\\u0080\"}"},
  };
  // The expected JSON labels each failure, because several inputs print poorly.
  for (const Case& c : cases) EXPECT_EQ(JsonText(c.text), c.json) << c.json;
}

}  // namespace
}  // namespace dornaset
