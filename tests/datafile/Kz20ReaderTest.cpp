/*
 * Checks that the KZ20 decoder reads back what the writer produces and refuses any byte string the
 * writer could not have produced. Round trips go from records through WriteHardwareFile or
 * WriteSoftwareFile into DecodeDataFile, and both sides are compared as text through ToText. Small
 * files built by hand with Layout (SmallHardware, SmallSoftware) are valid by default. Each
 * Variant knob, truncation or trailer value breaks one rule, so the DataFileError message can be
 * checked. A seeded random-damage round checks that broken input ends only in a decoded file or a
 * DataFileError.
 */
#include "datafile/Kz20Reader.h"

#include <gtest/gtest.h>

#include <random>

#include "datafile/DataFileError.h"
#include "datafile/Encryption.h"
#include "datafile/Kz20Writer.h"
#include "datafile/RecordText.h"
#include "datafile/TestBytes.h"

namespace dornaset {
namespace {

using test::FromHex;
using test::Layout;
using test::ToText;

// Sets every field the hardware file carries, with edge values: a UTF-8 processor name, negative
// and zero numbers, and the largest int64 as a disk size.
InventoryRecord FullRecord() {
  InventoryRecord record;
  MachineInfo m;
  m.manufacturer = "innotek GmbH";
  m.productName = "VirtualBox";
  m.serialNumber = "0";
  m.osName = "Debian";
  m.text1 = "1";
  m.text2 = "2";
  m.text3 = "3";
  m.text4 = "4";
  m.osInstallDate = "20210109145914";
  m.flagText = "0";
  m.text5 = "5";
  m.domainName = "example.org";
  m.architecture = "x86_64";
  m.osVersion = "10.7";
  m.hostName = "debian1";
  m.uuid = "7b0e3f3a-0000-4000-8000-00000000abcd";
  record.machines.push_back(m);
  record.processors = {{"Intel(R) Core(TM) i5", 2400, 4}, {"\xE6\x97\xA5", -1, 0}};
  record.memories = {{"", 2048000}, {"bank", -5}};
  record.physicalDisks = {{"VBOX HARDDISK", 0x7FFFFFFFFFFFFFFF, 0, 1, "a", "b", ""}};
  record.logicalDisks = {{"/", 20000000000, -1, 3}};
  // The 300-byte model is above 254 bytes, so it is written in the long string form and exercises
  // that path of the decoder.
  record.opticalDrives = {{"sr0", "CD-ROM"}, {"sr1", std::string(300, 'd')}};
  record.videoControllers = {{"VGA compatible controller", 1, 2, 3, 4}};
  record.networkAdapters = {{1, "enp0s3", "08:00:27:aa:bb:cc", "10.0.2.15", "255.255.255.0", "", "", "", "", 0},
                            {1, "lo", "", "127.0.0.1", "255.0.0.0", "w", "x", "y", "z", 7}};
  return record;
}

// Both round trips use these times. The start is the largest value 32 bits hold and comes back
// unchanged; the end loses its top bit and decodes as 1.
FileHeader HeaderFor(const InventoryRecord& record, bool hardware) {
  FileHeader header;
  header.collectStartTime = 0xFFFFFFFF;
  header.collectEndTime = 0x100000001;  // the file keeps the low 32 bits only
  hardware ? FillHardwareHeader(header, record) : FillSoftwareHeader(header, record);
  return header;
}

// A refused write is reported as a test failure, but whatever bytes were written are still
// returned.
std::string WrittenHardware(const InventoryRecord& record) {
  StringSink sink;
  EXPECT_TRUE(WriteHardwareFile(sink, HeaderFor(record, true), record));
  return sink.bytes;
}

// The second record stresses conversion: install time -1, a number1 above 32 bits, and a text3 the
// file does not store. The third record is all empty.
std::vector<SoftwareInfo> SomeSoftware() {
  return {{1614801967, "acl", "", "2.2.53-4", "", 0, ""},
          {-1, "\xE6\x97\xA5", "t1", "", "t2", 0x1FFFFFFFF, "not in the file"},
          {0, "", "", "", "", 0, ""}};
}

std::string WrittenSoftware(const InventoryRecord& record, const std::vector<SoftwareInfo>& software) {
  StringSink sink;
  EXPECT_TRUE(WriteSoftwareFile(sink, HeaderFor(record, false), software));
  return sink.bytes;
}

TEST(DecodeDataFile, HardwareRoundTrip) {
  const InventoryRecord record = FullRecord();
  const DecodedDataFile file = DecodeDataFile(WrittenHardware(record));
  EXPECT_EQ(file.kind, DataFileKind::kHardware);
  // The decoder can only see the low 32 bits of the end time, so the expected header is the
  // written one with its end time set to 1.
  FileHeader header = HeaderFor(record, true);
  header.collectEndTime = 1;
  EXPECT_EQ(ToText(file.header), ToText(header));
  EXPECT_EQ(ToText(file.record), ToText(record));
  EXPECT_TRUE(file.software.empty());

  // What the file does not carry comes back as the writer turned it.
  InventoryRecord unset = FullRecord();
  unset.machines[0].flagText = "";
  unset.physicalDisks[0].text3 = "dropped";
  unset.opticalDrives[1].model = std::string(5000, 'm');
  // Expected values follow the writer: an empty flag is written as "1", a physical disk's text3 is
  // not written, and a 5000-byte model is cut to 4094 bytes.
  InventoryRecord expected = unset;
  expected.machines[0].flagText = "1";
  expected.physicalDisks[0].text3 = "";
  expected.opticalDrives[1].model.resize(4094);
  EXPECT_EQ(ToText(DecodeDataFile(WrittenHardware(unset)).record), ToText(expected));
}

TEST(DecodeDataFile, SoftwareRoundTrip) {
  const InventoryRecord record = FullRecord();
  const DecodedDataFile file = DecodeDataFile(WrittenSoftware(record, SomeSoftware()));
  EXPECT_EQ(file.kind, DataFileKind::kSoftware);
  EXPECT_EQ(file.header.formatVersion, 10004);
  EXPECT_EQ(file.header.hostName, "debian1");
  EXPECT_EQ(file.header.collectStartTime, 0xFFFFFFFF);
  EXPECT_EQ(file.header.collectEndTime, 1);
  // A software file carries no machine summary, so the decoded record has no machines; the header
  // alone holds the host name.
  EXPECT_TRUE(file.record.machines.empty());
  std::vector<SoftwareInfo> expected = SomeSoftware();
  expected[1].installTime = 0xFFFFFFFF;  // time32 of -1
  expected[1].number1 = -1;              // low 32 bits of 0x1FFFFFFFF, signed
  // text3 is not stored in a software record, so it comes back empty.
  expected[1].text3 = "";
  EXPECT_EQ(ToText(file.software), ToText(expected));
}

// This is the same 64-byte cipher the writer and encryption tests produce, so writer, cipher and
// decoder agree on one file.
TEST(DecodeEncryptedDataFile, KnownEmptySoftwareFile) {
  const DecodedDataFile file =
      DecodeEncryptedDataFile(FromHex("76cb621114e268f845d3a90ea29afd05aaba7bee002c5a5aa04880e2e6688067"
                                      "f8b4bdc2050829d8c490ca86b29d10d9c1559ff98a81bd9bd745be98b35f4d75"));
  EXPECT_EQ(file.kind, DataFileKind::kSoftware);
  EXPECT_EQ(ToText(file.header),
            "magic=KZ20 formatVersion=10004 number1=0 hostName=h typeCode=1 writerVersion=1.0.0.1 number2=1 "
            "start=1600000000 end=1600000005 number3=1 uuid=");
  EXPECT_TRUE(file.software.empty());
  // Thirteen bytes are not a whole number of 8-byte cipher blocks, so decryption has to fail
  // before any decoding starts.
  EXPECT_THROW(DecodeEncryptedDataFile("not encrypted"), DataFileError);
}

// A small hardware file assembled field by field; each knob breaks one rule.
struct Variant {
  std::string magic = "KZ20";
  std::int32_t formatVersion = 10008;
  std::int32_t typeCode = 12;
  // The host name is given as raw encoded bytes (length byte 1, then "h"), so a test can put in a
  // malformed long-form prefix instead.
  std::string hostNameRaw = std::string("\x01h", 2);
  std::int32_t processorCount = 1;
  // Sections 9, 11 and 12 are counts that a valid file always holds as 0.
  std::int32_t section9 = 0;
  // A valid file holds -1 after each logical disk record. It is cast to uint32 when laid out,
  // which stores the 32-bit two's complement.
  std::int32_t logicalDiskConstant = -1;
  // Only "0" or "1" are valid flags, since the writer writes nothing else.
  std::string flag = "1";
  // The reserved text must be empty and the OS summary must end with 0; any other value is
  // refused.
  std::string reserved = "";
  std::int32_t osConstant = 0;
  std::int32_t section11 = 0;
  std::int32_t section12 = 0;
  std::string end = "KZ20EOF";
};

// Lays out a 269-byte hardware file with one record in every list. The header ends at offset 45
// and the machine summary at 55, where the processor count starts. Then come the other lists,
// section 9's count, the OS summary, the counts of sections 11 and 12, and the end marker.
std::string SmallHardware(const Variant& v) {
  Layout l;
  // Offsets: the magic takes bytes 0 to 4 (length byte plus four), the format version 5 to 8 and
  // the zero 9 to 12. So the host name starts at offset 13, which is the offset reported for a bad
  // long-form length.
  l.Str(v.magic).I32(v.formatVersion).I32(0).Raw(v.hostNameRaw).I32(v.typeCode).Str("1.0.0.1").I32(5);
  l.I32(1).I32(2).I32(1).Str("u");
  l.Raw(v.hostNameRaw).Str("m").Str("p").Str("s").Str("u");
  // The processor count sits at offset 55 (45 for the header, then five short strings of two bytes
  // each), which is the offset in the count errors.
  l.I32(v.processorCount).Str("cpu").I32(1000).I32(2);
  l.I32(1).Str("").I32(1024);
  l.I32(1).Str("disk").I64(100).I32(0).I32(1).Str("").Str("");
  // Negative constants go through uint32 so that I32 stores their two's complement.
  l.I32(1).Str("/").I64(10).I64(5).I32(3).I32(static_cast<std::uint32_t>(v.logicalDiskConstant));
  l.I32(1).Str("sr0").Str("dvd");
  l.I32(1).Str("vga").I32(0).I32(0).I32(0).I32(0);
  l.I32(1).I32(1).Str("eth0").Str("mac").Str("ip").Str("mask").Str("").Str("").Str("").Str("").I32(0);
  l.I32(static_cast<std::uint32_t>(v.section9));
  l.Str("os")
      .Str("")
      .Str("")
      .Str("")
      .Str("")
      .Str("20200101000000")
      .Str(v.flag)
      .Str("")
      .Str("dom")
      .Str("arch")
      .Str("1.0")
      .Str(v.reserved)
      .Str("")
      .I32(static_cast<std::uint32_t>(v.osConstant));
  l.I32(static_cast<std::uint32_t>(v.section11)).I32(static_cast<std::uint32_t>(v.section12));
  l.Raw(v.end);
  return l.bytes();
}

// One header, then a list of two software records, then the trailer int32 (valid only as 0), then
// the end marker.
std::string SmallSoftware(std::int32_t trailer = 0) {
  return Layout()
      .Str("KZ20")
      .I32(10004)
      .I32(0)
      .Str("h")
      .I32(1)
      .Str("1.0.0.1")
      .I32(1)
      .I32(1)
      .I32(2)
      .I32(1)
      .Str("")
      .I32(2)
      .I32(100)
      .Str("a")
      .Str("")
      .Str("1")
      .Str("")
      .I32(0)
      .I32(200)
      .Str("b")
      .Str("")
      .Str("2")
      .Str("")
      .I32(0)
      .I32(static_cast<std::uint32_t>(trailer))
      .Raw("KZ20EOF")
      .bytes();
}

// Turns the outcome into one string, either the DataFileError text or "accepted", so a table can
// compare outcomes.
std::string Reason(const std::string& bytes) {
  try {
    (void)DecodeDataFile(bytes);
  } catch (const DataFileError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(DecodeDataFile, ValidSmallFilesAreAccepted) {
  EXPECT_EQ(Reason(SmallHardware({})), "accepted");
  EXPECT_EQ(Reason(SmallSoftware()), "accepted");
  const DecodedDataFile file = DecodeDataFile(SmallHardware({}));
  EXPECT_EQ(file.record.machines.at(0).manufacturer, "m");
  EXPECT_EQ(file.record.networkAdapters.at(0).description, "eth0");
  EXPECT_EQ(file.record.machines.at(0).osInstallDate, "20200101000000");
}

TEST(DecodeDataFile, RejectsWhatTheWriterNeverProduces) {
  auto with = [](auto change) {
    Variant v;
    change(v);
    return SmallHardware(v);
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  // The huge count's 210 bytes are those after the count: the file is 269 bytes and the count ends
  // at offset 59. A long-form host name needs a length from 255 to 4094, so the FF marker with
  // two-byte length 10, or with 4095, is refused at offset 13.
  const std::vector<Case> cases = {
      {"empty input", "", "truncated header magic at offset 0"},
      {"other file", "PK\x03\x04 archive", "wrong magic: not a plain KZ20 file"},
      {"wrong magic", with([](Variant& v) { v.magic = "KZ21"; }), "wrong magic: not a plain KZ20 file"},
      {"hardware version, software type", with([](Variant& v) { v.typeCode = 1; }),
       "unknown type: format version 10008, type code 1"},
      {"software version, hardware type", with([](Variant& v) { v.formatVersion = 10004; }),
       "unknown type: format version 10004, type code 12"},
      {"negative count", with([](Variant& v) { v.processorCount = -1; }),
       "negative count -1 of processors at offset 55"},
      {"huge count", with([](Variant& v) { v.processorCount = 0x7FFFFFFF; }),
       "count 2147483647 of processors exceeds what the remaining 210 bytes can hold at offset 55"},
      {"long form below 255", with([](Variant& v) { v.hostNameRaw = FromHex("ff0a00") + "0123456789"; }),
       "long string length 10 out of range 255-4094 in header host name at offset 13"},
      {"long form above 4094", with([](Variant& v) { v.hostNameRaw = FromHex("ffff0f") + std::string(4095, 'x'); }),
       "long string length 4095 out of range 255-4094 in header host name at offset 13"},
      {"section 9 not empty", with([](Variant& v) { v.section9 = 1; }),
       "non-zero count 1 in the always empty section 9"},
      {"section 11 not empty", with([](Variant& v) { v.section11 = -3; }),
       "non-zero count -3 in the always empty section 11"},
      {"section 12 not empty", with([](Variant& v) { v.section12 = 2; }),
       "non-zero count 2 in the always empty section 12"},
      {"logical disk constant", with([](Variant& v) { v.logicalDiskConstant = 0; }),
       "logical disk end constant is 0 instead of -1"},
      {"flag text 2", with([](Variant& v) { v.flag = "2"; }), "flag text is neither \"0\" nor \"1\""},
      {"flag text empty", with([](Variant& v) { v.flag = ""; }), "flag text is neither \"0\" nor \"1\""},
      {"reserved text", with([](Variant& v) { v.reserved = "x"; }), "OS summary reserved text is not empty"},
      {"OS constant", with([](Variant& v) { v.osConstant = 1; }), "OS summary end constant is 1 instead of 0"},
      {"wrong end marker", with([](Variant& v) { v.end = "KZ20EOX"; }), "missing end marker KZ20EOF"},
      {"no end marker", with([](Variant& v) { v.end = ""; }), "truncated end marker"},
      {"byte after end marker", with([](Variant& v) { v.end = "KZ20EOF\n"; }), "1 bytes after KZ20EOF"},
      {"software trailer", SmallSoftware(5), "software trailer is 5 instead of 0"},
  };
  for (const Case& c : cases) {
    const std::string reason = Reason(c.bytes);
    // Only a prefix is compared, so the message may carry more detail after the expected text.
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.name << ": " << reason;
    // Messages must stay on one line.
    EXPECT_EQ(reason.find('\n'), std::string::npos) << c.name;
  }
}

// Every strict prefix, from empty to one byte short, must throw, including prefixes of the large
// full record.
TEST(DecodeDataFile, EveryTruncationIsRejected) {
  for (const std::string& whole : {SmallHardware({}), SmallSoftware(), WrittenHardware(FullRecord())}) {
    for (std::size_t size = 0; size < whole.size(); ++size) {
      EXPECT_THROW(DecodeDataFile(whole.substr(0, size)), DataFileError) << size << " of " << whole.size();
    }
  }
}

// Random damage must end in a decoded file or a DataFileError, never a crash
// or a runaway allocation (the sanitizers watch this test).
TEST(DecodeDataFile, DamagedFilesNeverCrash) {
  // A fixed seed keeps the damage the same on every run, so a failure can be reproduced.
  std::mt19937 random(20210109);
  for (const std::string& whole : {SmallHardware({}), SmallSoftware()}) {
    for (int round = 0; round < 3000; ++round) {
      std::string bytes = whole;
      // One to four bytes are overwritten at random positions. A byte may get its own value back,
      // so some rounds decode without error.
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
      // Only DataFileError is caught; any other exception escapes and fails the test.
      try {
        (void)DecodeDataFile(bytes);
      } catch (const DataFileError&) {
      }
    }
  }
}

}  // namespace
}  // namespace dornaset
