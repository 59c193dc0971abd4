/*
 * Table-driven checks of CWebDavPath: how text and a folder flag become a normalised absolute
 * path, how Join and AsFolder build on a root, and how Quoted percent-encodes each piece while
 * leaving the separators alone.
 */
#include "webdav/CWebDavPath.h"

#include <gtest/gtest.h>

namespace dornaset {
namespace {

struct Normalised {
  std::string text;
  bool folder;
  std::string expected;
};

TEST(CWebDavPathTest, NormalisesToAnAbsolutePathWithoutEmptyPieces) {
  const Normalised cases[] = {
      {"", false, "/"},
      {"", true, "/"},
      {"SPOOL", false, "/SPOOL"},
      {"SPOOL", true, "/SPOOL/"},
      {"/SPOOL/", true, "/SPOOL/"},
      {"/SPOOL/", false, "/SPOOL/"},  // a trailing "/" given is kept
      {"//a///b//", false, "/a/b/"},
      {"a//b", true, "/a/b/"},
  };
  // Each case builds a fresh path, and the streamed text names the failing input, since several
  // inputs share the same expectation.
  for (const Normalised& c : cases) {
    const CWebDavPath path(c.text, c.folder);
    EXPECT_EQ(path.Text(), c.expected) << "'" << c.text << "' folder=" << c.folder;
    // IsFolder must follow the normalised text, so a trailing slash in the input makes a folder
    // even with folder=false; for example "//a///b//" gives "/a/b/".
    EXPECT_EQ(path.IsFolder(), c.expected.back() == '/') << c.text;
  }
}

// Join keeps a trailing slash the joined text brings and adds none of its own, so "agent" stays a
// file until AsFolder. Joining "/" onto "/SPOOL/" adds no piece at all.
TEST(CWebDavPathTest, JoiningKeepsWhatTheTextBringsAndMakingAFolderAddsTheSlash) {
  const CWebDavPath root("/SPOOL/", true);
  EXPECT_EQ(root.Join("/").Quoted(), "/SPOOL/");
  EXPECT_EQ(root.Join("/agent/data/20260101_09").AsFolder().Quoted(), "/SPOOL/agent/data/20260101_09/");
  EXPECT_EQ(root.Join("/agent/data/20260101_09/").AsFolder().Quoted(), "/SPOOL/agent/data/20260101_09/");
  EXPECT_EQ(root.Join("agent").Text(), "/SPOOL/agent");
  EXPECT_FALSE(root.Join("agent").IsFolder());
  EXPECT_TRUE(root.Join("agent/").IsFolder());
  EXPECT_EQ(CWebDavPath("", true).Join("").Text(), "/");
}

// The expectations show unreserved characters passed through and every other byte, "%" included,
// written as "%" plus two upper-case hex digits, e.g. a space as "%20" and "%" as "%25".
TEST(CWebDavPathTest, QuotesEveryPieceButNeverTheSeparators) {
  const Normalised cases[] = {
      {"/", true, "/"},
      {"/a/b/c", false, "/a/b/c"},
      {"/a/b/c", true, "/a/b/c/"},
      {"/data files/KZ 1.dat", false, "/data%20files/KZ%201.dat"},
      {"/caf\xC3\xA9/", false, "/caf%C3%A9/"},
      {"/lat\xE9", false, "/lat%E9"},  // not UTF-8: bytes are quoted as they are
      {"/Az09-._~", false, "/Az09-._~"},
      {"/100%?#&+=:;@", false, "/100%25%3F%23%26%2B%3D%3A%3B%40"},
      {"/KZ-12-01HW.dat", false, "/KZ-12-01HW.dat"},
  };
  for (const Normalised& c : cases) {
    EXPECT_EQ(CWebDavPath(c.text, c.folder).Quoted(), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace dornaset
