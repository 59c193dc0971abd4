/*
 * Pins the byte layout of the KZ20 writer: EncodeString's two length forms and its cut, the fixed
 * values set by FillHardwareHeader and FillSoftwareHeader, and whole hardware and software files.
 * These are compared with known hex answers or with the same layout built by Layout. Times and
 * numbers held in 32 bits are checked to keep only their low half. Runs against FailingSink and
 * StringSink check that output leaves in chunks of at most 64 KiB, that writing stops at the first
 * refused write, that nothing is written without a machine, and that a list completed during
 * writing gives the bytes of the final list.
 */
#include "datafile/Kz20Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafile/Encryption.h"
#include "datafile/FailingSink.h"
#include "datafile/TestBytes.h"

namespace dornaset {
namespace {

using test::FailingSink;
using test::FromHex;
using test::Layout;
using test::ToHex;

// Cycles through 23 letters, so neighbouring bytes differ and a cut at any length shows exactly
// which bytes were kept.
std::string PatternText(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

// Sets only the host name and uuid, the two machine fields the header fill copies.
InventoryRecord OneMachine(const std::string& hostName, const std::string& uuid) {
  InventoryRecord record;
  record.machines.push_back(MachineInfo{});
  record.machines[0].hostName = hostName;
  record.machines[0].uuid = uuid;
  return record;
}

TEST(EncodeString, LengthForms) {
  struct Case {
    std::size_t size;
    std::string prefixHex;
    std::size_t keptBytes;
  };
  // Up to 254 bytes take a one-byte length. From 255 on, the prefix is 0xFF followed by a two-byte
  // little-endian length; for example, 300 gives ff 2c 01 (0x012c). Text is cut at 4094 bytes, so
  // 4095 and 5000 both encode as 4094.
  const std::vector<Case> cases = {
      {0, "00", 0},         {1, "01", 1},           {254, "fe", 254},       {255, "ffff00", 255},
      {300, "ff2c01", 300}, {4094, "fffe0f", 4094}, {4095, "fffe0f", 4094}, {5000, "fffe0f", 4094},
  };
  for (const Case& c : cases) {
    const std::string text = PatternText(c.size);
    EXPECT_EQ(EncodeString(text), FromHex(c.prefixHex) + text.substr(0, c.keptBytes)) << c.size;
  }
  EXPECT_EQ(ToHex(EncodeString("abc")), "03616263");
  // Bytes pass unchanged, a cut may split a multi-byte character.
  const std::string utf8 = "\xE6\x97\xA5\x00\xFF";
  EXPECT_EQ(EncodeString(std::string_view(utf8.data(), 5)), std::string("\x05", 1) + std::string(utf8.data(), 5));
  // 4093 bytes plus a three-byte character make 4096. The cut at 4094 keeps only the first byte of
  // that character.
  const std::string longUtf8 = std::string(4093, 'x') + "\xE6\x97\xA5";
  EXPECT_EQ(EncodeString(longUtf8), FromHex("fffe0f") + std::string(4093, 'x') + "\xE6");
}

TEST(FillHeader, SetsTheFixedValuesAndKeepsTheTimes) {
  const InventoryRecord record = OneMachine("host", "uuid-1");
  struct Case {
    const char* name;
    void (*fill)(FileHeader&, const InventoryRecord&);
    std::int32_t formatVersion;
    std::int32_t typeCode;
    std::int32_t number2;
  };
  for (const Case& c :
       {Case{"hardware", FillHardwareHeader, 10008, 12, 5}, Case{"software", FillSoftwareHeader, 10004, 1, 1}}) {
    // number1 starts at 7 to show the fill resets it to 0, and the times 111 and 222 show the fill
    // leaves them alone.
    FileHeader header;
    header.number1 = 7;
    header.collectStartTime = 111;
    header.collectEndTime = 222;
    c.fill(header, record);
    EXPECT_EQ(header.magic, "KZ20") << c.name;
    EXPECT_EQ(header.formatVersion, c.formatVersion) << c.name;
    EXPECT_EQ(header.number1, 0) << c.name;
    EXPECT_EQ(header.hostName, "host") << c.name;
    EXPECT_EQ(header.typeCode, c.typeCode) << c.name;
    EXPECT_EQ(header.writerVersion, "1.0.0.1") << c.name;
    EXPECT_EQ(header.number2, c.number2) << c.name;
    EXPECT_EQ(header.collectStartTime, 111) << c.name;
    EXPECT_EQ(header.collectEndTime, 222) << c.name;
    EXPECT_EQ(header.number3, 1) << c.name;
    EXPECT_EQ(header.uuid, "uuid-1") << c.name;
    // With no machine there is no host name or uuid to copy, and the fill throws
    // std::out_of_range.
    FileHeader untouched;
    EXPECT_THROW(c.fill(untouched, InventoryRecord{}), std::out_of_range) << c.name;
  }
}

// The caller's times are set first because the fill keeps them as they are.
FileHeader SoftwareHeaderFor(const InventoryRecord& record, std::int64_t start, std::int64_t end) {
  FileHeader header;
  header.collectStartTime = start;
  header.collectEndTime = end;
  FillSoftwareHeader(header, record);
  return header;
}

// This is the known plain file that the reader test decodes after decrypting the cipher below.
TEST(WriteSoftwareFile, EmptyListMatchesKnownFileAndItsEncryption) {
  const InventoryRecord record = OneMachine("h", "");
  // 0x5F5E1000 and 0x5F5E1005 are 1600000000 and 1600000005, the times the reader test prints for
  // this file.
  const FileHeader header = SoftwareHeaderFor(record, 0x5F5E1000, 0x5F5E1005);
  StringSink plain;
  ASSERT_TRUE(WriteSoftwareFile(plain, header, {}));
  EXPECT_EQ(ToHex(plain.bytes),
            "044b5a3230142700000000000001680100000007312e302e302e310100000000105e5f05105e5f01000000"
            "0000000000000000004b5a3230454f46");

  StringSink cipher;
  // The encryption traces its steps to standard output; capturing keeps them out of the test log,
  // and the text is dropped.
  testing::internal::CaptureStdout();
  EncryptingSink encryption(cipher);
  ASSERT_TRUE(WriteSoftwareFile(encryption, header, {}));
  ASSERT_TRUE(encryption.Finish());
  testing::internal::GetCapturedStdout();
  // Finish adds the padding, so the cipher is a whole number of blocks, and it must match the
  // cipher the decryption tests use.
  EXPECT_EQ(ToHex(cipher.bytes),
            "76cb621114e268f845d3a90ea29afd05aaba7bee002c5a5aa04880e2e6688067"
            "f8b4bdc2050829d8c490ca86b29d10d9c1559ff98a81bd9bd745be98b35f4d75");
}

TEST(WriteSoftwareFile, RecordsAndThirtyTwoBitTimes) {
  const InventoryRecord record = OneMachine("host", "u");
  std::vector<SoftwareInfo> software(2);
  software[0].installTime = 0x123456789;  // beyond 32 bits: only the low half is kept
  software[0].name = "bash";
  software[0].version = "5.1-2";
  // number1 also keeps only its low 32 bits, so 0x100000007 is written as 7.
  software[0].number1 = 0x100000007;
  software[0].text3 = "never written";
  software[1].installTime = -1;  // a date that could not be converted
  software[1].name = "zlib";
  software[1].text1 = "t1";
  software[1].text2 = "t2";
  StringSink plain;
  // The start 0x1FFFFFFFF is written as 0xFFFFFFFF and the end -2 as 0xFFFFFFFE, its 32-bit two's
  // complement.
  ASSERT_TRUE(WriteSoftwareFile(plain, SoftwareHeaderFor(record, 0x1FFFFFFFF, -2), software));

  // Each record is time, name, text1, version, text2 and number1. The list is followed by an int32
  // 0 and the end marker.
  const std::string expected = Layout()
                                   .Str("KZ20")
                                   .I32(10004)
                                   .I32(0)
                                   .Str("host")
                                   .I32(1)
                                   .Str("1.0.0.1")
                                   .I32(1)
                                   .I32(0xFFFFFFFF)
                                   .I32(0xFFFFFFFE)
                                   .I32(1)
                                   .Str("u")
                                   .I32(2)
                                   .I32(0x23456789)
                                   .Str("bash")
                                   .Str("")
                                   .Str("5.1-2")
                                   .Str("")
                                   .I32(7)
                                   .I32(0xFFFFFFFF)
                                   .Str("zlib")
                                   .Str("t1")
                                   .Str("")
                                   .Str("t2")
                                   .I32(0)
                                   .I32(0)
                                   .Raw("KZ20EOF")
                                   .bytes();
  EXPECT_EQ(ToHex(plain.bytes), ToHex(expected));
}

// Both hardware tests need the same header, because the expected bytes embed it through
// EncodeHeader.
FileHeader HardwareHeaderFor(const InventoryRecord& record) {
  FileHeader header;
  header.collectStartTime = 0x5F5E1000;
  header.collectEndTime = 0x5F5E1005;
  FillHardwareHeader(header, record);
  return header;
}

// The smallest hardware file: every list count is zero, but the machine summary and the OS summary
// are always written.
TEST(WriteHardwareFile, MachineWithEmptyLists) {
  const InventoryRecord record = OneMachine("h", "u");
  StringSink plain;
  ASSERT_TRUE(WriteHardwareFile(plain, HardwareHeaderFor(record), record));
  EXPECT_EQ(ToHex(plain.bytes),
            // header
            "044b5a3230"
            "18270000"
            "00000000"
            "0168"
            "0c000000"
            "07312e302e302e31"
            "05000000"
            "00105e5f"
            "05105e5f"
            "01000000"
            "0175"
            // machine summary: host name, manufacturer, product, serial, uuid
            "0168"
            "00"
            "00"
            "00"
            "0175"
            // seven empty lists, then the section without a list
            "00000000"
            "00000000"
            "00000000"
            "00000000"
            "00000000"
            "00000000"
            "00000000"
            "00000000"
            // operating system summary: six empty texts, flag "1", four empty texts, two empties, int32 0
            "000000000000"
            "0131"
            "00000000"
            "0000"
            "00000000"
            // two more sections without a list, then the end marker
            "00000000"
            "00000000"
            "4b5a3230454f46");
}

// Fills every list so that each field's place in file order is pinned down. The physical disk's
// text3 is not written, each logical disk ends with -1 (0xFFFFFFFF), and the OS summary closes
// with two empty texts and a zero.
TEST(WriteHardwareFile, EveryListInFileOrder) {
  InventoryRecord record = OneMachine("host", "uuid");
  MachineInfo& m = record.machines[0];
  m.manufacturer = "maker";
  m.productName = "product";
  m.serialNumber = "serial";
  m.osName = "Debian";
  m.text1 = "a";
  m.text2 = "b";
  m.text3 = "c";
  m.text4 = "d";
  m.osInstallDate = "20210109145914";
  m.flagText = "0";
  m.text5 = "e";
  m.domainName = "example.org";
  m.architecture = "x86_64";
  m.osVersion = "10.7";
  record.processors = {{"cpu0", 2400, 4}, {"cpu1", 0, 1}};
  record.memories = {{"", 2048000}};
  record.physicalDisks = {{"disk", 0x1122334455, 0, 1, "p", "q", "not written"}};
  // Logical disk sizes are written as 8 bytes, so values above 32 bits such as 0x200000000 keep
  // their high part, unlike the times.
  record.logicalDisks = {{"/", 0x200000000, 0x100000000, 3}, {"/boot", 10, 5, 3}};
  record.opticalDrives = {{"sr0", "DVD"}};
  record.videoControllers = {{"vga", 1, 2, 3, 4}};
  record.networkAdapters = {{1, "eth", "08:00:27:00:00:01", "10.0.2.15", "255.255.255.0", "w", "x", "y", "z", 9}};
  StringSink plain;
  ASSERT_TRUE(WriteHardwareFile(plain, HardwareHeaderFor(record), record));

  // The header bytes come from EncodeHeader, so this comparison checks only what follows the
  // header.
  const std::string expected = Layout()
                                   .Raw(EncodeHeader(HardwareHeaderFor(record)))
                                   .Str("host")
                                   .Str("maker")
                                   .Str("product")
                                   .Str("serial")
                                   .Str("uuid")
                                   .I32(2)
                                   .Str("cpu0")
                                   .I32(2400)
                                   .I32(4)
                                   .Str("cpu1")
                                   .I32(0)
                                   .I32(1)
                                   .I32(1)
                                   .Str("")
                                   .I32(2048000)
                                   .I32(1)
                                   .Str("disk")
                                   .I64(0x1122334455)
                                   .I32(0)
                                   .I32(1)
                                   .Str("p")
                                   .Str("q")
                                   .I32(2)
                                   .Str("/")
                                   .I64(0x200000000)
                                   .I64(0x100000000)
                                   .I32(3)
                                   .I32(0xFFFFFFFF)
                                   .Str("/boot")
                                   .I64(10)
                                   .I64(5)
                                   .I32(3)
                                   .I32(0xFFFFFFFF)
                                   .I32(1)
                                   .Str("sr0")
                                   .Str("DVD")
                                   .I32(1)
                                   .Str("vga")
                                   .I32(1)
                                   .I32(2)
                                   .I32(3)
                                   .I32(4)
                                   .I32(1)
                                   .I32(1)
                                   .Str("eth")
                                   .Str("08:00:27:00:00:01")
                                   .Str("10.0.2.15")
                                   .Str("255.255.255.0")
                                   .Str("w")
                                   .Str("x")
                                   .Str("y")
                                   .Str("z")
                                   .I32(9)
                                   .I32(0)
                                   .Str("Debian")
                                   .Str("a")
                                   .Str("b")
                                   .Str("c")
                                   .Str("d")
                                   .Str("20210109145914")
                                   .Str("0")
                                   .Str("e")
                                   .Str("example.org")
                                   .Str("x86_64")
                                   .Str("10.7")
                                   .Str("")
                                   .Str("")
                                   .I32(0)
                                   .I32(0)
                                   .I32(0)
                                   .Raw("KZ20EOF")
                                   .bytes();
  EXPECT_EQ(ToHex(plain.bytes), ToHex(expected));
}

// Only the exact text "0" is written as "0"; every other flag, the empty text
// that collectors leave included, becomes "1".
TEST(WriteHardwareFile, FlagText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "1"}, {"0", "0"}, {"1", "1"}, {"00", "1"}, {" 0", "1"}, {"0 ", "1"}, {"false", "1"},
  };
  for (const auto& [flag, written] : cases) {
    InventoryRecord record = OneMachine("h", "u");
    record.machines[0].flagText = flag;
    StringSink plain;
    ASSERT_TRUE(WriteHardwareFile(plain, HardwareHeaderFor(record), record));
    const std::string& bytes = plain.bytes;
    // The flag stands after the header, section 1, eight counts and six empty texts.
    const std::size_t at = EncodeHeader(HardwareHeaderFor(record)).size() + 7 + 32 + 6;
    // Host "h" and uuid "u" make section 1 seven bytes (2+1+1+1+2). The flag is the length byte 1
    // followed by its one character.
    EXPECT_EQ(bytes.substr(at, 2), std::string("\x01", 1) + written) << '"' << flag << '"';
  }
}

// With no failAt the sink never refuses, so writes counts every call; zero shows the throw comes
// before any output.
TEST(WriteHardwareFile, NoMachineThrowsBeforeWritingAnything) {
  FailingSink sink;
  EXPECT_THROW((void)WriteHardwareFile(sink, FileHeader{}, InventoryRecord{}), std::out_of_range);
  EXPECT_EQ(sink.writes, 0);
}

// The writer of a list still being completed asks, before each record, for
// that many leading records to be final. Here the asking completes them:
// records it did not ask for still hold a time that would show in the bytes.
TEST(WriteSoftwareFile, AListCompletedWhileWrittenGivesTheBytesOfTheFinalList) {
  const InventoryRecord record = OneMachine("h", "u");
  const FileHeader header = SoftwareHeaderFor(record, 1, 2);
  // 1500 records with distinct times, names of 0 to 299 bytes, and versions from their index.
  std::vector<SoftwareInfo> final(1500);
  for (std::size_t i = 0; i < final.size(); ++i) {
    final[i].installTime = 1600000000 + static_cast<std::int64_t>(i);
    final[i].name = PatternText(i % 300);
    final[i].version = std::to_string(i);
  }
  struct Policy {
    const char* what;
    // The callback gets how many leading records must be final and returns how many are. Its
    // answer may be larger than the list.
    std::function<std::size_t(std::size_t needed, std::size_t size)> answer;  // how many are final
  };
  // The batch policy first answers min(1500, 1+511) = 512. SIZE_MAX stands for a list that is
  // already fully converted.
  const std::vector<Policy> policies = {
      {"one record at a time", [](std::size_t needed, std::size_t) { return needed; }},
      {"a batch at a time", [](std::size_t needed, std::size_t size) { return std::min(size, needed + 511); }},
      {"all of them at the first question", [](std::size_t, std::size_t size) { return size; }},
      {"the end of the conversion, at once", [](std::size_t, std::size_t) { return SIZE_MAX; }},
  };
  // Covers an empty list, a single record and the full 1500.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, final.size()}) {
    const std::vector<SoftwareInfo> finalPart(final.begin(), final.begin() + static_cast<std::ptrdiff_t>(size));
    StringSink plain;
    // The reference bytes come from the list that was final from the start.
    ASSERT_TRUE(WriteSoftwareFile(plain, header, finalPart));
    for (const Policy& policy : policies) {
      const std::string what = std::string(policy.what) + ", " + std::to_string(size) + " records";
      std::vector<SoftwareInfo> software = finalPart;
      // Every record is reset to this placeholder time, so any record written before the callback
      // completed it would change the bytes.
      for (SoftwareInfo& s : software) s.installTime = 0x7EADBEEF;  // not yet converted
      std::size_t completed = 0;
      std::vector<std::size_t> needs;
      StringSink sink;
      // Completes records up to the answer, capped at the list size so that SIZE_MAX completes all
      // of them and no more.
      ASSERT_TRUE(WriteSoftwareFile(sink, header, software, [&](std::size_t needed) {
        needs.push_back(needed);
        const std::size_t answer = policy.answer(needed, software.size());
        for (; completed < std::min(answer, software.size()); ++completed) {
          software[completed].installTime = finalPart[completed].installTime;
        }
        return answer;
      })) << what;
      // Equal bytes show that the writer read no record's time before asking for it to be final.
      EXPECT_TRUE(sink.bytes == plain.bytes) << what;
      // Each question asks for at least one record, never more than the list holds, and always
      // more than the question before.
      for (std::size_t i = 0; i < needs.size(); ++i) {
        EXPECT_GE(needs[i], 1u) << what;
        EXPECT_LE(needs[i], software.size()) << what << ": never more than the list holds";
        if (i > 0) {
          EXPECT_GT(needs[i], needs[i - 1]) << what << ": each question asks for more";
        }
      }
      // If the first answer already covers the list, at most one question may be asked; otherwise
      // more must follow, for example after the batch policy's 512 of 1500.
      if (policy.answer(1, software.size()) >= software.size()) {
        EXPECT_LE(needs.size(), 1u) << what << ": one answer covers everything";
      } else {
        EXPECT_GT(needs.size(), 1u) << what;
      }
    }
  }
}

// Large files go out a chunk at a time (the whole file is never held), and
// the chunk boundaries fall anywhere, inside a record too, without showing
// in the bytes.
TEST(WriteDataFile, LargeFilesGoOutInChunksThatAddUpToTheLayout) {
  const InventoryRecord record = OneMachine("h", "u");
  // Names of 0 to 399 bytes make both the one-byte and the 0xFF length forms appear.
  std::vector<SoftwareInfo> software(3000);
  Layout expected;
  // The record count follows the header directly as an int32.
  expected.Raw(EncodeHeader(SoftwareHeaderFor(record, 1, 2))).I32(3000);
  for (std::size_t i = 0; i < software.size(); ++i) {
    software[i].installTime = static_cast<std::int64_t>(i);
    software[i].name = PatternText(i % 400);  // both length forms
    software[i].version = std::to_string(i);
    expected.I32(static_cast<std::uint32_t>(i)).Str(software[i].name).Str("").Str(software[i].version).Str("").I32(0);
  }
  // The list ends with the int32 0 and the end marker, as in every software file.
  expected.I32(0).Raw("KZ20EOF");

  // Here the sink is used only to record the size of each write; with no failAt it never refuses.
  FailingSink sink;
  ASSERT_TRUE(WriteSoftwareFile(sink, SoftwareHeaderFor(record, 1, 2), software));
  // More than five writes, none above 64 KiB, show that the file is not handed over in one piece.
  EXPECT_GT(sink.sizes.size(), 5u);
  for (const std::size_t size : sink.sizes) EXPECT_LE(size, 64u * 1024);
  EXPECT_EQ(sink.bytes.size(), expected.bytes().size());
  // Joined together, the chunks equal the layout byte for byte, so chunk edges inside records
  // leave no trace.
  EXPECT_TRUE(sink.bytes == expected.bytes());
}

// A sink that stops taking bytes (a full disk) fails the writer at once:
// nothing more is offered to it after the write it refused.
TEST(WriteDataFile, StopsAtTheFirstWriteTheSinkRefuses) {
  const InventoryRecord record = OneMachine("h", "u");
  std::vector<SoftwareInfo> software(4000);
  // 4000 records with 100-byte names and 200 disks with 1000-byte models are large enough to need
  // at least three writes each.
  for (SoftwareInfo& s : software) s.name = PatternText(100);
  InventoryRecord hardware = OneMachine("h", "u");
  hardware.physicalDisks.assign(200, PhysicalDiskInfo{PatternText(1000), 1, 0, 0, "", "", ""});

  FailingSink whole;
  ASSERT_TRUE(WriteSoftwareFile(whole, SoftwareHeaderFor(record, 0, 0), software));
  FailingSink wholeHardware;
  ASSERT_TRUE(WriteHardwareFile(wholeHardware, HardwareHeaderFor(hardware), hardware));
  // At least three writes make failing at the first, the second and the last write three different
  // cases.
  ASSERT_GE(whole.writes, 3);
  ASSERT_GE(wholeHardware.writes, 3);

  // The writer must return false, and a write count equal to failAt shows it made no call after
  // the refused one.
  for (const int failAt : {1, 2, whole.writes}) {
    FailingSink sink(failAt);
    EXPECT_FALSE(WriteSoftwareFile(sink, SoftwareHeaderFor(record, 0, 0), software)) << failAt;
    EXPECT_EQ(sink.writes, failAt);
  }
  for (const int failAt : {1, 2, wholeHardware.writes}) {
    FailingSink sink(failAt);
    EXPECT_FALSE(WriteHardwareFile(sink, HardwareHeaderFor(hardware), hardware)) << failAt;
    EXPECT_EQ(sink.writes, failAt);
  }
}

}  // namespace
}  // namespace dornaset
