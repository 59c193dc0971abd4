#include "linuxinfo/InfoFile.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/JobContext.h"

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

// A file of `size` bytes that holds only the texts of `pieces` at their
// offsets; the rest is holes.
fs::path WriteSparse(const TempDir& dir, const std::string& name,
                     const std::vector<std::pair<off_t, std::string>>& pieces, off_t size) {
  const fs::path path = dir.Write(name, "");
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  for (const auto& [at, text] : pieces) {
    std::fseek(file, at, SEEK_SET);
    std::fwrite(text.data(), 1, text.size(), file);
  }
  std::fclose(file);
  fs::resize_file(path, static_cast<std::uintmax_t>(size));
  return path;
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
  const std::string big(kMaxLineLength - 1, 'x');  // two of them cross a read's end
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
  fs::create_symlink("fifo", dir.path() / "fifolink");
  dir.Write("target", "line\n");
  fs::create_symlink("target", dir.path() / "link");
  EXPECT_TRUE(AllLines(dir.path() / "missing").empty());
  EXPECT_TRUE(AllLines(dir.path() / "folder").empty());
  EXPECT_TRUE(AllLines(dir.path() / "dangling").empty());
  EXPECT_TRUE(AllLines(dir.path() / "fifo").empty());  // must not block
  EXPECT_TRUE(AllLines(dir.path() / "fifolink").empty());
  EXPECT_EQ(AllLines(dir.path() / "link"), std::vector<std::string>{"line"});
}

// Collects the job's notes, as the coordinator would put them in its log.
struct NoteCollector {
  std::atomic<bool> stop{false};
  JobContext context;
  std::vector<std::string> notes;
  NoteCollector() {
    context.stop = &stop;
    context.note = [this](const std::string& text) { notes.push_back(text); };
  }
};

// A capture unpacked from another machine's archive: its links may point
// anywhere. Only what resolves inside the folder is read; every other link
// reads as a missing file and is named once in the job's log.
TEST(InfoFolder, NothingOutsideTheFolderIsRead) {
  TempDir dir;
  const fs::path info = dir.path() / "info";
  fs::create_directory(info);
  dir.Write("secret", "SECRET: x\n");
  dir.Write("info/real_hostname", "host01\n");
  fs::create_symlink("real_hostname", info / "hostname");
  fs::create_symlink("../secret", info / "dmidecode");
  fs::create_symlink(dir.path() / "secret", info / "app");
  fs::create_symlink("/proc/self/environ", info / "domainname");
  fs::create_symlink("/etc/passwd", info / "app_install");
  fs::create_symlink("loop", info / "loop");
  fs::create_symlink(info, dir.path() / "infolink");  // the folder itself may be a link

  NoteCollector job;
  {
    JobContextScope scope(job.context);
    for (const fs::path& folder : {info, dir.path() / "infolink"}) {
      EXPECT_EQ(ReadFirstLine(InfoFilePath(folder, "hostname")), "host01");
      EXPECT_TRUE(ReadKeyValueFile(InfoFilePath(folder, "dmidecode")).empty());
      EXPECT_TRUE(AllLines(InfoFilePath(folder, "app")).empty());
      EXPECT_EQ(ReadFirstLine(InfoFilePath(folder, "domainname")), "");
      EXPECT_FALSE(EntryExists(InfoFilePath(folder, "app_install")));
      EXPECT_TRUE(AllLines(InfoFilePath(folder, "loop")).empty());
    }
    AllLines(InfoFilePath(info, "app"));  // a second read of the same link is not noted again
  }
  std::vector<std::string> expected = {
      "dmidecode: a symbolic link leading outside the Linux information folder; not read",
      "app: a symbolic link leading outside the Linux information folder; not read",
      "domainname: a symbolic link leading outside the Linux information folder; not read",
      "app_install: a symbolic link leading outside the Linux information folder; not read",
      "loop: a symbolic link that does not resolve inside the Linux information folder; not read",
  };
  // Once per path: the same entries reached through the linked folder path are named again.
  const std::vector<std::string> once = expected;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(job.notes, expected);
}

TEST(InfoFolder, AStopTakesEffectAtTheNextFileOpened) {
  TempDir dir;
  const fs::path path = dir.Write("app", "a\nb\n");
  NoteCollector job;
  JobContextScope scope(job.context);
  LineReader reader(path);
  job.stop = true;
  std::string line;
  EXPECT_TRUE(reader.Next(line));  // a file already open is read on
  EXPECT_THROW(LineReader{path}, JobStopped);
  EXPECT_THROW(ReadFirstLine(path), JobStopped);
  EXPECT_THROW(ReadKeyValueFile(path), JobStopped);
}

TEST(LineReader, AnOpenFileOutsideTheFolderIsReadAsGiven) {
  TempDir dir;
  dir.Write("Config.real", "host\r\n443\n");
  fs::create_symlink(dir.path() / "Config.real", dir.path() / "Config.ini");  // absolute link: fine here
  LineReader reader(os::OpenRegular(dir.path() / "Config.ini"));
  std::string line;
  ASSERT_TRUE(reader.IsOpen());
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "host");
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "443");
  EXPECT_FALSE(reader.Next(line));
  LineReader closed{os::Fd()};
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_FALSE(closed.Next(line));
}

// No line is held past the limit: the rest of it is skipped, and the lines
// after it are read as usual.
TEST(LineReader, LinesPastTheLimitAreCutAndTheRestSkipped) {
  TempDir dir;
  const std::string atLimit(kMaxLineLength, 'a');
  const std::string over = std::string(kMaxLineLength, 'b') + std::string(3 * kMaxLineLength + 17, 'c');
  const fs::path path = dir.Write("f", atLimit + "\r\n" + over + "\r\nnext\n" + over);
  EXPECT_EQ(AllLines(path), (std::vector<std::string>{atLimit, std::string(kMaxLineLength, 'b'), "next",
                                                      std::string(kMaxLineLength, 'b')}));
  // A larger maximum asked for is still held to the limit.
  LineReader reader(path);
  std::string line;
  ASSERT_TRUE(reader.Next(line, std::string::npos));
  ASSERT_TRUE(reader.Next(line, std::string::npos));
  EXPECT_EQ(line.size(), kMaxLineLength);
  EXPECT_LE(line.capacity(), 2 * kMaxLineLength);
}

// The holes of a sparse file read as zero bytes, part of the line they are
// in; a reader past the limit passes over them without reading them.
TEST(LineReader, HolesOfASparseFileAreZeroBytesOfTheirLine) {
  TempDir dir;
  const auto sparse = [&dir](const std::string& name, const std::vector<std::pair<off_t, std::string>>& pieces,
                             off_t size) { return WriteSparse(dir, name, pieces, size); };
  constexpr off_t kHole = 8 * 1024 * 1024;
  const std::string limit(kMaxLineLength, 'a');
  EXPECT_EQ(AllLines(sparse("middle", {{0, limit}, {kHole, "x\r\nnext\n"}}, kHole + 8)),
            (std::vector<std::string>{limit, "next"}));
  EXPECT_EQ(AllLines(sparse("end", {{0, "short\n" + limit}}, kHole)), (std::vector<std::string>{"short", limit}));
  const std::vector<std::string> zeros = AllLines(sparse("only", {}, kHole));
  ASSERT_EQ(zeros.size(), 1u);
  EXPECT_EQ(zeros[0], std::string(kMaxLineLength, '\0'));
  // A short limit of a caller skips the same way.
  LineReader reader(sparse("cut", {{0, "K: v"}, {kHole, "\nL: w\n"}}, kHole + 6));
  std::string line;
  ASSERT_TRUE(reader.Next(line, 511));
  EXPECT_EQ(line, "K: v" + std::string(507, '\0'));
  ASSERT_TRUE(reader.Next(line, 511));
  EXPECT_EQ(line, "L: w");
  EXPECT_FALSE(reader.Next(line, 511));
}

// `text`, then lines of varied lengths up to `size` bytes in all, the last
// of them ending in a line feed (`text` shorter than `size`).
std::string FillTo(std::string text, std::size_t size) {
  while (text.size() + 40 < size) text += "line at " + std::to_string(text.size()) + "\n";
  text += std::string(size - text.size() - 1, 'f') + "\n";
  return text;
}

// `size` bytes of lines with `line` (and what follows it) starting at `at`.
std::string WithLineAt(std::size_t at, const std::string& line, std::size_t size) {
  return FillTo(FillTo("", at) + line, size);
}

struct SplitLines {
  std::size_t pieces = 0;
  std::vector<std::string> lines;  // of all pieces, one piece after the other
};

SplitLines ReadSplit(const fs::path& path, std::size_t parts, std::uint64_t minimumBytes) {
  std::vector<LineReader> readers = SplitLineReaders(path, parts, minimumBytes);
  // A line from each piece in turn: the pieces share one open file, as when
  // they are read at once, and none may disturb another.
  std::vector<std::vector<std::string>> ofPiece(readers.size());
  std::string line;
  for (bool any = true; any;) {
    any = false;
    for (std::size_t i = 0; i < readers.size(); ++i) {
      if (!readers[i].Next(line)) continue;
      ofPiece[i].push_back(line);
      any = true;
    }
  }
  SplitLines split{readers.size(), {}};
  for (const std::vector<std::string>& lines : ofPiece)
    split.lines.insert(split.lines.end(), lines.begin(), lines.end());
  return split;
}

// Read one after the other, the pieces give exactly what one reader gives,
// wherever the cuts fall; a cut that finds no line start nearby, or a piece
// that would be too short, leaves fewer pieces.
TEST(SplitLineReaders, PiecesTogetherGiveTheLinesOfOneReader) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string content;
    std::size_t parts;
    std::uint64_t minimumBytes;
    std::size_t pieces;
  };
  const std::string overLong(kMaxLineLength + 3000, 'L');
  const std::vector<Case> cases = {
      // 4000 bytes in two parts: the cut is at byte 2000.
      {"a CRLF whose LF is at the cut", WithLineAt(1990, "123456789\r\n", 4000), 2, 100, 2},
      {"a CRLF whose CR is at the cut", WithLineAt(1990, "1234567890\r\n", 4000), 2, 100, 2},
      {"a line that starts at the cut", WithLineAt(1990, "12345678\r\n", 4000), 2, 100, 2},
      {"a lone CR at the cut", WithLineAt(1990, "1234567890\rx\n", 4000), 2, 100, 2},
      {"an over-long line across the cut, its LF within reach", WithLineAt(1000, overLong + "\r\n", 82000), 2, 100, 2},
      {"an over-long line across the cut, its LF out of reach",
       WithLineAt(1000, std::string(200000, 'L') + "\n", 240000), 2, 100, 1},
      {"no line feed after the middle", FillTo("", 1000) + std::string(3000, 'n'), 2, 100, 1},
      {"the only line feed after the cut ends the file", "a\n" + std::string(3997, 'b') + "\n", 2, 100, 1},
      {"a last line without a line feed", FillTo("", 3990) + "no newline", 2, 100, 2},
      {"a last line that is a lone CR", FillTo("", 3999) + "\r", 2, 100, 2},
      {"too small for two pieces", FillTo("", 150), 2, 100, 1},
      {"just large enough for two pieces", FillTo("", 200), 2, 100, 2},
      {"an empty file", "", 2, 100, 1},
      {"one part", FillTo("", 6000), 1, 100, 1},
      {"no part asked for", FillTo("", 6000), 0, 100, 1},
      {"three parts", FillTo("", 6000), 3, 100, 3},
      {"three parts of a file long enough for two only", FillTo("", 3000), 3, 1200, 2},
      {"two parts of a file of blank lines", std::string(5000, '\n'), 2, 100, 2},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.Write("f", c.content);
    const SplitLines split = ReadSplit(path, c.parts, c.minimumBytes);
    EXPECT_EQ(split.pieces, c.pieces) << c.what;
    EXPECT_EQ(split.lines, AllLines(path)) << c.what;
  }
}

TEST(SplitLineReaders, HolesOfASparseFileAcrossACut) {
  TempDir dir;
  constexpr off_t kSize = 8 * 1024 * 1024 + 16;
  constexpr off_t kCut = kSize / 2;
  const std::string limit = "first\n" + std::string(kMaxLineLength, 'a');  // its line runs on into the hole
  const std::string end = "z\r\nlast line\n";
  struct Case {
    const char* what;
    std::vector<std::pair<off_t, std::string>> pieces;
    off_t size;
    std::size_t parts;
    std::size_t pieceCount;
  };
  const std::vector<Case> cases = {
      {"a line feed just past the cut, holes on both sides",
       {{0, limit}, {kCut + 1000, "\nmiddle\n"}, {kSize - static_cast<off_t>(end.size()), end}},
       kSize,
       2,
       2},
      {"the cut deep in a hole", {{0, limit}, {kSize - static_cast<off_t>(end.size()), end}}, kSize, 2, 1},
      {"the first of two cuts in a hole, the second near a line feed",
       {{0, limit}, {kSize / 3 * 2 + 500, "\nmiddle\n"}, {kSize - static_cast<off_t>(end.size()), end}},
       kSize,
       3,
       2},
      {"nothing but a hole", {}, kSize, 2, 1},
  };
  for (const Case& c : cases) {
    const fs::path path = WriteSparse(dir, "sparse", c.pieces, c.size);
    const SplitLines split = ReadSplit(path, c.parts, 1024);
    EXPECT_EQ(split.pieces, c.pieceCount) << c.what;
    EXPECT_EQ(split.lines, AllLines(path)) << c.what;
    fs::remove(path);
  }
}

TEST(SplitLineReaders, AMissingFileGivesOneReaderWithoutLines) {
  TempDir dir;
  std::vector<LineReader> readers = SplitLineReaders(dir.path() / "missing", 2, 1);
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_FALSE(readers[0].IsOpen());
  std::string line;
  EXPECT_FALSE(readers[0].Next(line));
  fs::create_directory(dir.path() / "folder");
  readers = SplitLineReaders(dir.path() / "folder", 2, 1);
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_FALSE(readers[0].Next(line));
}

TEST(CountLines, CountsAsTheLineReaderReads) {
  TempDir dir;
  struct Case {
    std::string content;
    std::size_t lines;
    std::size_t bytes;  // line feeds not counted; a CR before one is
  };
  const std::vector<Case> cases = {
      {"", 0, 0},     {"a\nbc\n", 2, 3}, {"a\nbc", 2, 3},
      {"\n\n", 2, 0}, {"a\r\n", 1, 2},   {std::string(200000, 'x') + "\n" + std::string(70000, 'y'), 2, 270000},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.Write("f", c.content);
    const LineCount count = CountLines(path);
    EXPECT_EQ(count.lines, c.lines) << c.content.size();
    EXPECT_EQ(count.lines, AllLines(path).size()) << c.content.size();
    EXPECT_EQ(count.bytes, c.bytes) << c.content.size();
  }
  EXPECT_EQ(CountLines(dir.path() / "missing").lines, 0u);
}

TEST(ReadFirstLine, KeepsNoMoreThanTheLimit) {
  TempDir dir;
  const std::string limit(kMaxLineLength, 'h');
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"at the limit, then CRLF", limit + "\r\nx\n", limit},
      {"at the limit, then a CR at the end of the file", limit + "\r", limit},
      {"a lone CR inside, the line at the limit", limit.substr(2) + "\rx\n", limit.substr(2) + "\rx"},
      {"a lone CR inside, the line past the limit", limit.substr(1) + "\rxy\n", limit.substr(1)},
      {"far past the limit", limit + std::string(1000000, 'z') + "\nsecond\n", limit},
      {"blanks around a long name", "  " + limit.substr(4) + "  \n", limit.substr(4)},
      {"only blanks past the limit", std::string(kMaxLineLength + 10, ' ') + "host\n", ""},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.Write("f", c.content);
    EXPECT_EQ(ReadFirstLine(path), c.expected) << c.name;
    // The untrimmed first line is the one the line reader gives.
    const std::vector<std::string> lines = AllLines(path);
    EXPECT_EQ(FirstLineOf(path), lines.empty() ? std::string() : lines.front()) << c.name;
  }
  EXPECT_EQ(FirstLineOf(dir.Write("g", " a \r\nb\n")), " a ");
  EXPECT_EQ(FirstLineOf(dir.Write("h", "a\r")), "a\r");
  EXPECT_EQ(FirstLineOf(dir.path() / "missing"), "");
}

TEST(ReadFirstLine, TrimsTheFirstLineOnly) {
  TempDir dir;
  EXPECT_EQ(ReadFirstLine(dir.Write("a", "  host01 \r\nother\n")), "host01");
  EXPECT_EQ(ReadFirstLine(dir.Write("b", "\nhost\n")), "");
  EXPECT_EQ(ReadFirstLine(dir.Write("c", "")), "");
  EXPECT_EQ(ReadFirstLine(dir.path() / "missing"), "");
  const std::string longLine(60000, '9');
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
  fs::create_symlink("nowhere", dir.path() / "dangling");
  fs::create_symlink("os", dir.path() / "oslink");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(EntryExists(dir.path() / "os"));
  EXPECT_TRUE(EntryExists(dir.path() / "oslink"));
  EXPECT_TRUE(EntryExists(dir.path() / "fifo"));
  EXPECT_FALSE(EntryExists(dir.path() / "dangling"));
  EXPECT_FALSE(EntryExists(dir.path() / "missing"));
  EXPECT_FALSE(EntryExists(dir.path() / "missing" / "os"));
}

}  // namespace
}  // namespace dornaset
