/*
 * Table-driven tests of two parsers. CollectPhysicalDisks reads lsblk key="value" lines into
 * physical disks and optical drives. CollectLogicalDisks reads df output into one logical disk per
 * file-system line. Each case runs on a fresh folder, and the result is compared as described
 * strings.
 */
#include <gtest/gtest.h>

#include <optional>

#include "hardware/HardwareFolder.h"

namespace dornaset {
namespace {

using test::DescribeAll;
using test::HardwareFolder;

TEST(CollectPhysicalDisks, WholeDisksAndOpticalDrivesFromLsblkPairs) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> disks;
    std::vector<std::string> drives;
  };
  // Taken together, the cases show these rules. TYPE matches disk or rom in any letter case but
  // must be exactly that word. The four pairs must come in TYPE, MODEL, SIZE, KNAME order. MODEL
  // keeps inner quotes and trailing blanks. SIZE keeps only its leading digits, so "465.8G" gives
  // 465 and an empty size gives 0.
  const std::vector<Case> cases = {
      {"disk with trailing blanks in its model",
       R"(TYPE="disk" MODEL="Virtual Disk    " SIZE="136365211648" KNAME="sda")",
       {"Virtual Disk     | 136365211648 | 0 1 []"},
       {}},
      {"optical drive", R"(TYPE="rom" MODEL="CD-ROM" SIZE="1073741312" KNAME="sr0")", {}, {"sr0 | CD-ROM"}},
      {"type in capitals: disk", R"(TYPE="DISK" MODEL="M" SIZE="1" KNAME="sda")", {"M | 1 | 0 1 []"}, {}},
      {"type in capitals: rom", R"(TYPE="Rom" MODEL="DVD" SIZE="1" KNAME="sr1")", {}, {"sr1 | DVD"}},
      {"partition", R"(TYPE="part" MODEL="" SIZE="1024" KNAME="sda2")", {}, {}},
      {"loop device", R"(TYPE="loop" MODEL="" SIZE="1024" KNAME="loop0")", {}, {}},
      {"type with a trailing blank", R"(TYPE="disk " MODEL="M" SIZE="1" KNAME="sda")", {}, {}},
      {"columns in another order", R"(KNAME="sda" TYPE="disk" MODEL="M" SIZE="1")", {}, {}},
      {"MODEL and SIZE swapped", R"(TYPE="disk" SIZE="1" MODEL="M" KNAME="sda")", {}, {}},
      {"a double quote inside MODEL",
       R"(TYPE="disk" MODEL="ACME "Fast" 1TB" SIZE="1000" KNAME="sdb")",
       {"ACME \"Fast\" 1TB | 1000 | 0 1 []"},
       {}},
      {"size with a unit letter", R"(TYPE="disk" MODEL="M" SIZE="465.8G" KNAME="sda")", {"M | 465 | 0 1 []"}, {}},
      {"size without digits", R"(TYPE="disk" MODEL="" SIZE="" KNAME="vda")", {" | 0 | 0 1 []"}, {}},
      // The KNAME group is greedy, so later pairs end up in the device name
      // up to the line's last double quote.
      {"pairs after KNAME",
       R"(TYPE="rom" MODEL="DVD" SIZE="1" KNAME="sr0" TRAN="sata")",
       {},
       {"sr0\" TRAN=\"sata | DVD"}},
      {"pairs after KNAME on a disk keep its model and size",
       R"(TYPE="disk" MODEL="M" SIZE="2" KNAME="sda" ROTA="1")",
       {"M | 2 | 0 1 []"},
       {}},
      {"bytes above 0x7F pass through",
       "TYPE=\"disk\" MODEL=\"\xC3\xA9t\xE9\" SIZE=\"3\" KNAME=\"sda\"",
       {"\xC3\xA9t\xE9 | 3 | 0 1 []"},
       {}},
      // "." is ECMAScript's: only LF and CR stop it.
      {"a form feed inside the model",
       "TYPE=\"disk\" MODEL=\"A\fB\" SIZE=\"4\" KNAME=\"sda\"",
       {"A\fB | 4 | 0 1 []"},
       {}},
      {"a vertical tab inside the model",
       "TYPE=\"disk\" MODEL=\"A\vB\" SIZE=\"5\" KNAME=\"sda\"",
       {"A\vB | 5 | 0 1 []"},
       {}},
      {"a lone CR inside the model", "TYPE=\"disk\" MODEL=\"A\rB\" SIZE=\"6\" KNAME=\"sda\"", {}, {}},
      {"not a pairs line", "sda 8:0 0 128G 0 disk", {}, {}},
  };
  // A new folder per case, so records from earlier cases never pile up.
  for (const Case& c : cases) {
    HardwareFolder folder;
    folder.With("physical_disk", c.line + "\n");
    folder.manager().CollectPhysicalDisks(folder.record());
    EXPECT_EQ(DescribeAll(folder.record().physicalDisks), c.disks) << c.name;
    EXPECT_EQ(DescribeAll(folder.record().opticalDrives), c.drives) << c.name;
  }
}

// Partitions are dropped, disks keep their listing order (B before A), and the CR of a CRLF ending
// does not break the match, unlike a lone CR inside a value.
TEST(CollectPhysicalDisks, KeepsListingOrderAndReadsCrlf) {
  HardwareFolder folder;
  folder.With("physical_disk",
              "TYPE=\"disk\" MODEL=\"B\" SIZE=\"2\" KNAME=\"sdb\"\r\n"
              "TYPE=\"part\" MODEL=\"\" SIZE=\"1\" KNAME=\"sdb1\"\r\n"
              "TYPE=\"rom\" MODEL=\"R\" SIZE=\"3\" KNAME=\"sr0\"\r\n"
              "TYPE=\"disk\" MODEL=\"A\" SIZE=\"1\" KNAME=\"sda\"\r\n");
  folder.manager().CollectPhysicalDisks(folder.record());
  EXPECT_EQ(DescribeAll(folder.record().physicalDisks), (std::vector<std::string>{"B | 2 | 0 1 []", "A | 1 | 0 1 []"}));
  EXPECT_EQ(DescribeAll(folder.record().opticalDrives), std::vector<std::string>{"sr0 | R"});
}

// After the first line is dropped, each line is split on runs of blanks into positional columns.
// Only lines that reach the mount column are kept. The result shows the mount point, the 1K-blocks
// and the Available columns.
TEST(CollectLogicalDisks, OneRecordPerFileSystemLine) {
  const std::string header = "Filesystem     Type  1K-blocks    Used Available Use% Mounted on\n";
  struct Case {
    const char* name;
    // nullopt means no file is written, unlike an empty string, which writes an empty file.
    std::optional<std::string> content;  // nothing: no file
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"runs of spaces between the columns",
       header + "/dev/sda3      xfs   132013036 4367468 127645568   4% /\n"
                "tmpfs          tmpfs   4082272       0   4082272   0% /dev/shm\n",
       {"/ | 132013036 | 127645568 | 3", "/dev/shm | 4082272 | 4082272 | 3"}},
      {"pseudo file systems are listed like disks", header + "proc proc 0 0 0 - /proc\n", {"/proc | 0 | 0 | 3"}},
      {"a mount point with a space gives its first word",
       header + "/dev/sdb1 ext4 100 10 90 10% /media/My Disk\n",
       {"/media/My | 100 | 90 | 3"}},
      // df breaks a line after a long device name; the broken-off first half
      // has too few columns, the indented rest still lines up.
      {"line broken after a long device name",
       header + "/dev/mapper/vg_data-lv_home\n                     ext4  5160576 1228 3669688  1% /home\n",
       {"/home | 5160576 | 3669688 | 3"}},
      {"short and blank lines are skipped", header + "\n/dev/sda1 ext4 1 2 3 4%\n\n", {}},
      {"CRLF lines", header + "/dev/vda ext4 264212084 17487728 82849460 18% /\r\n", {"/ | 264212084 | 82849460 | 3"}},
      {"the first line is dropped whatever it holds",
       "/dev/sda1 ext4 1 2 3 4% /first\n/dev/sda2 ext4 5 6 7 8% /\n",
       {"/ | 5 | 7 | 3"}},
      {"only the header", header, {}},
      {"empty file", "", {}},
      {"no file", std::nullopt, {}},
  };
  // The broken-line case works because the indentation yields an empty first column, which takes
  // the device's place; the lone device-name line is too short and is skipped.
  for (const Case& c : cases) {
    HardwareFolder folder;
    if (c.content) folder.With("logical_disk", *c.content);
    folder.manager().CollectLogicalDisks(folder.record());
    EXPECT_EQ(DescribeAll(folder.record().logicalDisks), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace dornaset
