/*
 * Checks how processors are read from a "cpu" file in /proc/cpuinfo form and how memory is read
 * from a "mem" file in /proc/meminfo form, each through a fresh HardwareFolder. Block builds
 * cpuinfo text, which Processors feeds through CollectProcessors and turns into description lines.
 */
#include <gtest/gtest.h>

#include <optional>

#include "hardware/HardwareFolder.h"

namespace dornaset {
namespace {

using test::DescribeAll;
using test::HardwareFolder;

// One /proc/cpuinfo block; a key whose value is missing is left out.
std::string Block(std::optional<int> physicalId, std::optional<std::string> model, std::optional<std::string> mhz,
                  std::optional<int> cores) {
  // Optional keys are left out entirely, and the blank line at the end separates this block from
  // the next.
  std::string block = "processor\t: 0\nvendor_id\t: GenuineIntel\n";
  if (model) block += "model name\t: " + *model + "\n";
  if (mhz) block += "cpu MHz\t\t: " + *mhz + "\n";
  if (physicalId) block += "physical id\t: " + std::to_string(*physicalId) + "\n";
  block += "siblings\t: 8\n";
  if (cores) block += "cpu cores\t: " + std::to_string(*cores) + "\n";
  return block + "flags\t\t: fpu vme\n\n";
}

std::vector<std::string> Processors(const std::string& cpu) {
  HardwareFolder folder;
  folder.With("cpu", cpu);
  folder.manager().CollectProcessors(folder.record());
  return DescribeAll(folder.record().processors);
}

// One record per distinct physical id, in the order the ids first appear, built from that id's
// first block. The MHz value is cut to whole numbers, so 1000.9 gives 1000. A missing MHz reads as
// 0, missing cores read as 1, and a package without a model name gives no record.
TEST(CollectProcessors, OneRecordPerPhysicalPackage) {
  std::string eightOnOnePackage;
  for (int i = 0; i < 8; ++i) eightOnOnePackage += Block(0, "Xeon block " + std::to_string(i), "2400.000", 4);
  const std::string twoPackages = Block(0, "A first", "1000.9", 2) + Block(0, "A second", "1001", 2) +
                                  Block(1, "B first", "2000", 6) + Block(1, "B second", "2001", 6);
  struct Case {
    const char* name;
    std::string cpu;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"eight logical processors on package 0", eightOnOnePackage, {"Xeon block 0 | 2400 MHz | 4 cores"}},
      {"physical ids 0, 0, 1, 1: the first and third block",
       twoPackages,
       {"A first | 1000 MHz | 2 cores", "B first | 2000 MHz | 6 cores"}},
      {"packages in the order their ids first occur",
       Block(1, "One", "1", 1) + Block(0, "Zero", "2", 1),
       {"One | 1 MHz | 1 cores", "Zero | 2 MHz | 1 cores"}},
      {"no physical id: one package from the first block",
       Block(std::nullopt, "Virtual CPU", "2694.293", std::nullopt) +
           Block(std::nullopt, "Virtual CPU 2", "9999", std::nullopt),
       {"Virtual CPU | 2694 MHz | 1 cores"}},
      {"no cpu MHz and no cpu cores", Block(0, "ARM core", std::nullopt, std::nullopt), {"ARM core | 0 MHz | 1 cores"}},
      {"no model name: no record", Block(0, std::nullopt, "100", 1) + Block(1, std::nullopt, "100", 1), {}},
      {"spaces around the model name go, inner ones stay",
       "model name\t:   Intel(R) Xeon(R) CPU           E5620  @ 2.40GHz  \n",
       {"Intel(R) Xeon(R) CPU           E5620  @ 2.40GHz | 0 MHz | 1 cores"}},
      {"keys padded with spaces before the colon, CRLF lines",
       "physical id : 1\r\nmodel name      : Padded\r\ncpu MHz         : 2000.090\r\ncpu cores       : 4\r\n",
       {"Padded | 2000 MHz | 4 cores"}},
      {"a key not at the start of the line is not that key", " model name : Indented\nmodel: x\n", {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Processors(c.cpu), c.expected) << c.name;
}

TEST(CollectProcessors, MissingFileGivesNoRecord) {
  HardwareFolder folder;
  folder.manager().CollectProcessors(folder.record());
  EXPECT_TRUE(folder.record().processors.empty());
}

// Only the first line is read, after its outer blanks are trimmed. It must start with "MemTotal"
// and have a colon, and each such file gives one record with an empty label.
TEST(CollectMemory, TakesMemTotalFromTheFirstLineOnly) {
  struct Case {
    const char* name;
    std::optional<std::string> mem;  // nothing: no file
    std::vector<std::int32_t> expected;
  };
  const std::vector<Case> cases = {
      {"meminfo", "MemTotal:        8164548 kB\nMemFree:          851960 kB\n", {8164548}},
      {"CRLF and a tab", "MemTotal:\t981304 kB\r\n", {981304}},
      {"blanks before the key are trimmed", "   MemTotal: 1024 kB\n", {1024}},
      {"above 2^31 kB clamps", "MemTotal:       4294967296 kB\n", {2147483647}},
      {"no number", "MemTotal: kB\n", {0}},
      {"MemTotal on a later line", "MemFree: 1 kB\nMemTotal: 2048 kB\n", {}},
      {"no colon", "MemTotal 2048 kB\n", {}},
      {"blank first line", "\nMemTotal: 2048 kB\n", {}},
      {"empty file", "", {}},
      {"no file", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    HardwareFolder folder;
    if (c.mem) folder.With("mem", *c.mem);
    folder.manager().CollectMemory(folder.record());
    std::vector<std::int32_t> capacities;
    for (const MemoryInfo& m : folder.record().memories) {
      // The label is checked for every record, not only the capacity.
      EXPECT_EQ(m.label, "") << c.name;
      capacities.push_back(m.capacityKB);
    }
    EXPECT_EQ(capacities, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace dornaset
