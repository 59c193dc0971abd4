#include "linuxinfo/InfoFile.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include "support/TempDir.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::TempDir;

std::vector<std::string> AllLines(const fs::path& path) {
  std::vector<std::string> lines;
  LineReader reader(path);
  std::string line;
  while (reader.Next(line)) lines.push_back(line);
  return lines;
}

TEST(InfoFilePath, AddsExactlyOneSeparator) {
  EXPECT_EQ(InfoFilePath("/data/info", "os").string(), "/data/info/os");
  EXPECT_EQ(InfoFilePath("/data/info/", "os").string(), "/data/info/os");
}

TEST(LineReader, ReadsLinesAsTextModeDoes) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"lf", "a\nb\n", {"a", "b"}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"last line without lf", "a\nb", {"a", "b"}},
      {"lone cr stays", "a\rb\n", {"a\rb"}},
      {"cr at the end of the file stays", "a\r", {"a\r"}},
      {"blank lines", "\n\r\n\n", {"", "", ""}},
      {"empty file", "", {}},
      {"nul bytes pass", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllLines(dir.Write("f", c.content)), c.lines) << c.name;
  }
}

TEST(LineReader, LongLinesAcrossBufferBoundaries) {
  TempDir dir;
  const std::string big(200000, 'x');
  EXPECT_EQ(AllLines(dir.Write("f", big + "\r\n" + big + "\n")), (std::vector<std::string>{big, big}));
  // A CR that ends one read and a LF that starts the next still form one line end.
  const std::string edge(64 * 1024 - 1, 'y');
  EXPECT_EQ(AllLines(dir.Write("g", edge + "\r\nz")), (std::vector<std::string>{edge, "z"}));
}

TEST(LineReader, MaxLengthCutsTheLineAndSkipsTheRest) {
  TempDir dir;
  LineReader reader(dir.Write("f", "abcdef\nxy\n"));
  std::string line;
  ASSERT_TRUE(reader.Next(line, 3));
  EXPECT_EQ(line, "abc");
  ASSERT_TRUE(reader.Next(line, 3));
  EXPECT_EQ(line, "xy");
  EXPECT_FALSE(reader.Next(line, 3));
}

TEST(LineReader, OnlyRegularFilesAreRead) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  fs::create_symlink(dir.Write("target", "line\n"), dir.path() / "link");
  EXPECT_TRUE(AllLines(dir.path() / "missing").empty());
  EXPECT_TRUE(AllLines(dir.path() / "folder").empty());
  EXPECT_TRUE(AllLines(dir.path() / "dangling").empty());
  EXPECT_TRUE(AllLines(dir.path() / "fifo").empty());  // must not block
  EXPECT_TRUE(AllLines(dir.path() / "zero").empty());  // must not read forever
  EXPECT_EQ(AllLines(dir.path() / "link"), std::vector<std::string>{"line"});
}

TEST(ReadFirstLine, TrimsTheFirstLineOnly) {
  TempDir dir;
  EXPECT_EQ(ReadFirstLine(dir.Write("a", "  host01 \r\nother\n")), "host01");
  EXPECT_EQ(ReadFirstLine(dir.Write("b", "\nhost\n")), "");
  EXPECT_EQ(ReadFirstLine(dir.Write("c", "")), "");
  EXPECT_EQ(ReadFirstLine(dir.path() / "missing"), "");
  const std::string longLine(100000, '9');
  EXPECT_EQ(ReadFirstLine(dir.Write("d", longLine)), longLine);
}

TEST(ReadKeyValueFile, KeysAndValuesAsDmidecodePrintsThem) {
  TempDir dir;
  const auto path = dir.Write("dmidecode",
                              "# dmidecode 3.4\n"
                              "System Information\n"
                              "\tManufacturer: Maker A\n"
                              "\tSerial Number: AB:CD:EF \n"
                              "\tEmpty:\n"
                              "/sys/devices/virtual/dmi/id/product_uuid:1234-ABCD\n"
                              "Chassis Information\n"
                              "\tManufacturer: Maker B\n");
  const KeyValueMap map = ReadKeyValueFile(path);
  EXPECT_EQ(Lookup(map, "Manufacturer"), "Maker B");  // the last of a repeated key wins
  EXPECT_EQ(Lookup(map, "Serial Number"), "AB:CD:EF");
  EXPECT_EQ(Lookup(map, "/sys/devices/virtual/dmi/id/product_uuid"), "1234-ABCD");
  EXPECT_TRUE(map.count("Empty"));
  EXPECT_EQ(Lookup(map, "Empty"), "");
  EXPECT_EQ(map.size(), 4u);
}

TEST(ReadKeyValueFile, CrLfReadsLikeLf) {
  TempDir dir;
  const std::string text = "A: 1\nB : two words \n\nC:3:4\n";
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(ReadKeyValueFile(dir.Write("lf", text)), ReadKeyValueFile(dir.Write("crlf", crlf)));
  EXPECT_EQ(Lookup(ReadKeyValueFile(dir.Write("x", text)), "C"), "3:4");
}

TEST(ReadKeyValueFile, OverLongLinesAreCutAndReadingGoesOn) {
  TempDir dir;
  const std::string exact = "K1:" + std::string(508, 'v');   // 511 characters: read whole
  const std::string longer = "K2:" + std::string(600, 'w');  // cut after 511 characters
  const KeyValueMap map = ReadKeyValueFile(dir.Write("f", exact + "\n" + longer + "\nK3: after\n"));
  EXPECT_EQ(Lookup(map, "K1"), std::string(508, 'v'));
  EXPECT_EQ(Lookup(map, "K2"), std::string(508, 'w'));
  EXPECT_EQ(Lookup(map, "K3"), "after");  // an over-long line no longer ends the reading
  EXPECT_FALSE(map.count(std::string(92, 'w')));
}

TEST(ReadKeyValueFile, NulEndsTheLinesText) {
  TempDir dir;
  const KeyValueMap map = ReadKeyValueFile(dir.Write("f", std::string("A: x\0y\nB\0: z\nC: 3\n", 19)));
  EXPECT_EQ(Lookup(map, "A"), "x");
  EXPECT_FALSE(map.count("B"));
  EXPECT_EQ(Lookup(map, "C"), "3");
}

TEST(ReadKeyValueFile, MissingFileGivesAnEmptyMap) {
  TempDir dir;
  EXPECT_TRUE(ReadKeyValueFile(dir.path() / "missing").empty());
}

TEST(ListFolder, SortsNamesBytewise) {
  TempDir dir;
  for (const char* name : {"nic_b", "nic_A", "nic_a", "NIC_x", "ip_a"}) dir.Write(name, "");
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"NIC_x", "ip_a", "nic_A", "nic_a", "nic_b"}));
  EXPECT_TRUE(ListFolder(dir.path() / "missing").empty());
}

TEST(EntryExists, AnyKindCountsButADanglingLinkDoesNot) {
  TempDir dir;
  fs::create_directory(dir.path() / "os");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_TRUE(EntryExists(dir.path() / "os"));
  EXPECT_FALSE(EntryExists(dir.path() / "dangling"));
  EXPECT_FALSE(EntryExists(dir.path() / "missing"));
}

}  // namespace
}  // namespace dornaset
