/*
 * Checks how video controllers, network adapters and their addresses are read from a folder's
 * "video", "nic_<name>" and "ip_<name>" files. It also tests the two helpers those readers use:
 * PrefixLengthToMask, and ApplyAddressLine, which works on one line at a time. Most tests are
 * tables of named cases. Each case runs on a fresh HardwareFolder, and the case name is streamed
 * into the failure message.
 */
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <climits>
#include <optional>

#include "hardware/AddressLine.h"
#include "hardware/HardwareFolder.h"

namespace dornaset {
namespace {

using test::DescribeAll;
using test::HardwareFolder;

TEST(CollectVideo, ControllerNameAfterTheDeviceClass) {
  struct Case {
    const char* name;
    std::optional<std::string> video;  // nothing: no file
    std::vector<std::string> expected;
  };
  // The cases fit this rule: only the first line of the file is read, its outer blanks go, and the
  // name is what follows the first colon at index 8 or later, trimmed. Later colons stay in the
  // name. For "0123456:Name..." the only colon is at index 7, so there is no record. An empty name
  // still gives a record.
  const std::vector<Case> cases = {
      {"lspci line",
       "00:02.0 VGA compatible controller: Intel Corporation Skylake GT2 [HD Graphics 520] (rev 07)\n",
       {"Intel Corporation Skylake GT2 [HD Graphics 520] (rev 07) | 0000"}},
      {"domain in the bus address, colons in the name",
       "0000:01:00.0 3D controller: NVIDIA Corporation GK208M [GeForce GT 730M]: rev a1\n",
       {"NVIDIA Corporation GK208M [GeForce GT 730M]: rev a1 | 0000"}},
      {"blanks around the line",
       "  00:0f.0 VGA compatible controller:   VMware SVGA II Adapter  \r\n",
       {"VMware SVGA II Adapter | 0000"}},
      {"two controllers: the first line only",
       "00:02.0 VGA compatible controller: First\n01:00.0 VGA compatible controller: Second\n",
       {"First | 0000"}},
      {"colon at position 8", "01234567:Name\n", {"Name | 0000"}},
      {"nothing after the colon", "00:02.0 VGA compatible controller:\n", {" | 0000"}},
      {"only colon before position 8", "0123456:Name without another colon\n", {}},
      {"line of eight characters", "00:02.0:\n", {}},
      {"blank first line", "\n00:02.0 VGA compatible controller: Later\n", {}},
      {"empty file", "", {}},
      {"no file", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // A new folder per case, so one case's "video" file can't reach the next case.
    HardwareFolder folder;
    if (c.video) folder.With("video", *c.video);
    folder.manager().CollectVideo(folder.record());
    EXPECT_EQ(DescribeAll(folder.record().videoControllers), c.expected) << c.name;
  }
}

// The mask has `length` leading one bits. For 26, the last octet has two of them, 128+64 = 192.
// Lengths above 32 clamp to all ones and negative lengths to none, including the INT_MIN and
// INT_MAX extremes.
TEST(PrefixLengthToMask, DottedMaskOfEveryLength) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "0.0.0.0"},          {1, "128.0.0.0"},
      {8, "255.0.0.0"},        {16, "255.255.0.0"},
      {24, "255.255.255.0"},   {26, "255.255.255.192"},
      {31, "255.255.255.254"}, {32, "255.255.255.255"},
      {33, "255.255.255.255"}, {INT_MAX, "255.255.255.255"},
      {-1, "0.0.0.0"},         {INT_MIN, "0.0.0.0"},
  };
  for (const auto& [length, mask] : cases) EXPECT_EQ(PrefixLengthToMask(length), mask) << length;
}

// A comparable triple of the three address fields, with a defaulted ==, so one EXPECT_EQ covers
// all of them.
struct Addresses {
  std::string mac, ip, mask;
  bool operator==(const Addresses&) const = default;
};

// Lets gtest print both sides of a failed Addresses comparison in readable form.
std::ostream& operator<<(std::ostream& out, const Addresses& a) {
  return out << "mac '" << a.mac << "' ip '" << a.ip << "' mask '" << a.mask << "'";
}

// All lines go in order into one fresh adapter, so a later line can overwrite or clear what an
// earlier one set. The lines come in already free of outer blanks.
Addresses Apply(const std::vector<std::string>& trimmedLines) {
  NetworkAdapterInfo adapter;
  for (const std::string& line : trimmedLines) ApplyAddressLine(line, adapter);
  return {adapter.macAddress, adapter.ipAddress, adapter.subnetMask};
}

// A "HWaddr" line with no value after a blank clears an earlier MAC. An "inet addr:" line that
// lacks a Mask part clears both the address and the mask, unlike the newer tool's lines below.
TEST(ApplyAddressLine, OlderInterfaceTool) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Addresses expected;
  };
  const std::vector<Case> cases = {
      {"HWaddr", {"eth0      Link encap:Ethernet  HWaddr 00:1E:68:2F:85:D8"}, {"00:1E:68:2F:85:D8", "", ""}},
      {"line ending with HWaddr", {"x HWaddr 00:11:22:33:44:55", "eth0 Link encap:Ethernet HWaddr"}, {"", "", ""}},
      {"one character after HWaddr", {"eth0 HWaddrX"}, {"", "", ""}},
      {"inet addr, single spaces",
       {"inet addr:192.168.122.1 Bcast:192.168.122.255 Mask:255.255.255.0"},
       {"", "192.168.122.1", "255.255.255.0"}},
      {"inet addr, two spaces as the tool prints them",
       {"inet addr:10.202.0.31  Bcast:0.0.0.0  Mask:255.255.252.0"},
       {"", "10.202.0.31", "255.255.252.0"}},
      {"inet addr without Bcast (loopback)", {"inet addr:127.0.0.1  Mask:255.0.0.0"}, {"", "127.0.0.1", "255.0.0.0"}},
      {"inet addr that does not match clears both",
       {"inet addr:10.0.0.1 Mask:255.0.0.0", "inet addr:10.0.0.2"},
       {"", "", ""}},
      {"inet6 addr is ignored",
       {"inet addr:10.0.0.1 Mask:255.0.0.0", "inet6 addr: fe80::21e:68ff:fe2f:85d8/64 Scope:Link"},
       {"", "10.0.0.1", "255.0.0.0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(c.lines), c.expected) << c.name;
}

// Unlike the older tool's "inet addr:", an "inet" line without a netmask value leaves the earlier
// address and mask as they were.
TEST(ApplyAddressLine, NewerInterfaceTool) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Addresses expected;
  };
  const std::vector<Case> cases = {
      {"ether", {"ether 00:23:ae:8c:33:b6  txqueuelen 1000  (Ethernet)"}, {"00:23:ae:8c:33:b6", "", ""}},
      {"ether at the end of the line", {"ether 00:23:ae:8c:33:b6"}, {"00:23:ae:8c:33:b6", "", ""}},
      {"inet and netmask, single spaces",
       {"inet 10.1.65.145 netmask 255.255.0.0 broadcast 10.1.255.255"},
       {"", "10.1.65.145", "255.255.0.0"}},
      {"inet and netmask, two spaces as the tool prints them",
       {"inet 10.1.65.145  netmask 255.255.0.0  broadcast 10.1.255.255"},
       {"", "10.1.65.145", "255.255.0.0"}},
      {"netmask at the end of the line (loopback)",
       {"inet 127.0.0.1  netmask 255.0.0.0"},
       {"", "127.0.0.1", "255.0.0.0"}},
      {"inet6 with prefixlen is ignored",
       {"inet 10.0.0.1 netmask 255.0.0.0", "inet6 fe80::223:aeff:fe8c:33b6  prefixlen 64  scopeid 0x20<link>"},
       {"", "10.0.0.1", "255.0.0.0"}},
      {"inet line of no known shape changes nothing",
       {"inet 10.0.0.1 netmask 255.0.0.0", "inet 10.0.0.9 netmask"},
       {"", "10.0.0.1", "255.0.0.0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(c.lines), c.expected) << c.name;
}

TEST(ApplyAddressLine, AddressTool) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Addresses expected;
  };
  const std::vector<Case> cases = {
      {"link line", {"link/ether 08:00:27:b3:95:26 brd ff:ff:ff:ff:ff:ff"}, {"08:00:27:b3:95:26", "", ""}},
      {"loopback link line has no ether", {"link/loopback 00:00:00:00:00:00 brd 00:00:00:00:00:00"}, {"", "", ""}},
      {"inet with prefix",
       {"inet 192.168.1.10/24 brd 192.168.1.255 scope global eth0"},
       {"", "192.168.1.10", "255.255.255.0"}},
      {"inet with prefix, two spaces",
       {"inet  192.168.1.10/26  scope global eth0"},
       {"", "192.168.1.10", "255.255.255.192"}},
      {"prefix at the end of the line", {"inet 10.10.220.100/32"}, {"", "10.10.220.100", "255.255.255.255"}},
      {"prefix 0", {"inet 0.0.0.0/0 scope global"}, {"", "0.0.0.0", "0.0.0.0"}},
      {"prefix without digits", {"inet 10.0.0.1/x scope global"}, {"", "10.0.0.1", "0.0.0.0"}},
      {"prefix beyond 32", {"inet 10.0.0.1/40 scope global"}, {"", "10.0.0.1", "255.255.255.255"}},
      {"inet6 lines are ignored",
       {"inet 127.0.0.1/8 scope host lo", "inet6 ::1/128 scope host"},
       {"", "127.0.0.1", "255.0.0.0"}},
      {"two inet lines: the second wins",
       {"inet 10.0.0.1/8 scope global eth0", "inet 192.168.5.5/24 scope global secondary eth0"},
       {"", "192.168.5.5", "255.255.255.0"}},
      {"a later link line replaces the address",
       {"link/ether 02:00:00:00:00:01 brd ff:ff:ff:ff:ff:ff", "link/ether 02:00:00:00:00:02 brd ff:ff:ff:ff:ff:ff"},
       {"02:00:00:00:00:02", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(c.lines), c.expected) << c.name;
}

// Adapters come only from files whose names start with lowercase "nic_". "NIC_eth1" gives none,
// and "ip_eth9" has no nic file, so it gives none either. Records follow the name order, eth0
// before lo, and each takes its addresses from the ip file with the same suffix.
TEST(CollectNetworkAdapters, OneRecordPerAdapterFileInNameOrder) {
  HardwareFolder folder;
  // Written in an order unlike the name order, so the listing order shows.
  folder.With("nic_lo", "DEVPATH=/devices/virtual/net/lo\nINTERFACE=lo\n")
      .With("ip_lo", "1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536\n    inet 127.0.0.1/8 scope host lo\n")
      .With("nic_eth0",
            "ID_MODEL_FROM_DATABASE=82540EM Gigabit Ethernet Controller (PRO/1000 MT Desktop Adapter)\n"
            "ID_VENDOR_FROM_DATABASE=Intel Corporation\n")
      .With("ip_eth0",
            "2: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500\n"
            "    link/ether 08:00:27:b3:95:26 brd ff:ff:ff:ff:ff:ff\n"
            "    inet 10.0.2.15/24 brd 10.0.2.255 scope global dynamic eth0\n")
      .With("NIC_eth1", "ID_VENDOR_FROM_DATABASE=Capital prefix\n")
      .With("ip_eth9", "inet 10.9.9.9/8 scope global\n");
  folder.manager().CollectNetworkAdapters(folder.record());
  EXPECT_EQ(DescribeAll(folder.record().networkAdapters),
            (std::vector<std::string>{
                "1 | Intel Corporation 82540EM Gigabit Ethernet Controller (PRO/1000 MT Desktop Adapter) (eth0) | "
                "08:00:27:b3:95:26 | 10.0.2.15 | 255.255.255.0 | [] 0",
                "1 | (lo) |  | 127.0.0.1 | 255.0.0.0 | [] 0",
            }));
}

TEST(CollectNetworkAdapters, DescriptionFromTheDeviceDatabaseLines) {
  struct Case {
    const char* name;
    std::optional<std::string> nic;  // nothing: the entry is a folder
    std::string description;
  };
  // The expectations fit vendor, a blank, model, a blank and the name in brackets, with leading
  // blanks then removed. With a vendor only this gives "Realtek" + " " + "" + " (eth0)". With a
  // model only, the leading blank goes.
  const std::vector<Case> cases = {
      {"vendor only", "ID_VENDOR_FROM_DATABASE=Realtek\n", "Realtek  (eth0)"},
      {"model only", "ID_MODEL_FROM_DATABASE=RTL8111\n", "RTL8111 (eth0)"},
      {"later line wins", "ID_VENDOR_FROM_DATABASE=Old\nID_VENDOR_FROM_DATABASE=New\nID_MODEL_FROM_DATABASE=M\n",
       "New M (eth0)"},
      {"the value keeps its '=' and blanks", "ID_VENDOR_FROM_DATABASE= A=B \nID_MODEL_FROM_DATABASE=M\n",
       "A=B  M (eth0)"},
      {"CRLF lines", "ID_VENDOR_FROM_DATABASE=Intel\r\nID_MODEL_FROM_DATABASE=I210\r\n", "Intel I210 (eth0)"},
      {"key after a blank", " ID_VENDOR_FROM_DATABASE=Hidden\n", "(eth0)"},
      {"key after another prefix, as in the export form", "E: ID_VENDOR_FROM_DATABASE=Hidden\n", "(eth0)"},
      {"key in other case", "id_vendor_from_database=Hidden\n", "(eth0)"},
      {"empty file", "", "(eth0)"},
      {"a NUL byte ends vendor and model as C text does",
       std::string("ID_VENDOR_FROM_DATABASE=Intel\0Corp\nID_MODEL_FROM_DATABASE=I210\0x\n", 65), "Intel I210 (eth0)"},
      {"a folder of that name still lists the adapter", std::nullopt, "(eth0)"},
  };
  for (const Case& c : cases) {
    HardwareFolder folder;
    if (c.nic) {
      folder.With("nic_eth0", *c.nic);
    } else {
      // No nic file is written here: a directory takes its place, and it still yields an adapter
      // with the bare name.
      boost::filesystem::create_directory(folder.path() / "nic_eth0");
    }
    folder.manager().CollectNetworkAdapters(folder.record());
    // ASSERT rather than EXPECT, so the index below is never taken on an empty list.
    ASSERT_EQ(folder.record().networkAdapters.size(), 1u) << c.name;
    EXPECT_EQ(folder.record().networkAdapters[0].description, c.description) << c.name;
  }
}

TEST(CollectNetworkAdapters, OddFoldersAndFiles) {
  {
    HardwareFolder folder;
    folder.With("ip_eth0", "inet 10.0.0.1/8 scope global\n");
    folder.manager().CollectNetworkAdapters(folder.record());
    // An address file alone makes no adapter.
    EXPECT_TRUE(folder.record().networkAdapters.empty()) << "no adapter files";
  }
  {
    HardwareFolder folder;
    folder.With("nic_eth0", "ID_VENDOR_FROM_DATABASE=V\n");
    folder.manager().CollectNetworkAdapters(folder.record());
    EXPECT_EQ(DescribeAll(folder.record().networkAdapters), std::vector<std::string>{"1 | V  (eth0) |  |  |  | [] 0"})
        << "no address file";
  }
  {
    HardwareFolder folder;
    folder.With("nic_", "").With("ip_", "inet 10.0.0.1/8 scope global\n");
    folder.manager().CollectNetworkAdapters(folder.record());
    // The suffix after "nic_" is empty, which gives "()", and it still pairs with the file named
    // just "ip_".
    EXPECT_EQ(DescribeAll(folder.record().networkAdapters),
              std::vector<std::string>{"1 | () |  | 10.0.0.1 | 255.0.0.0 | [] 0"})
        << "a file named just nic_";
  }
  {
    HardwareFolder folder;
    folder.With("nic_eth0", "ID_VENDOR_FROM_DATABASE=" + std::string(600, 'v') + "\n");
    folder.manager().CollectNetworkAdapters(folder.record());
    ASSERT_EQ(folder.record().networkAdapters.size(), 1u);
    // 600 characters are cut to 511, and the " (eth0)" suffix goes too, so the limit applies to
    // the whole description, not to the vendor alone.
    EXPECT_EQ(folder.record().networkAdapters[0].description, std::string(511, 'v')) << "long description is cut";
  }
}

TEST(CollectNetworkAdapters, CrlfAddressListingReadsLikeLf) {
  const std::string lf =
      "eth0      Link encap:Ethernet  HWaddr 00:1E:68:2F:85:D8  \n"
      "          inet addr:10.202.0.31  Bcast:0.0.0.0  Mask:255.255.252.0\n"
      "          inet6 addr: fe80::21e:68ff:fe2f:85d8/64 Scope:Link\n";
  std::string crlf;
  // Each '\n' becomes "\r\n". Nothing else changes, so any difference in the result comes from
  // line endings alone.
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::vector<std::string> results;
  for (const std::string& content : {lf, crlf}) {
    HardwareFolder folder;
    folder.With("nic_eth0", "").With("ip_eth0", content);
    folder.manager().CollectNetworkAdapters(folder.record());
    const std::vector<std::string> described = DescribeAll(folder.record().networkAdapters);
    ASSERT_EQ(described.size(), 1u);
    results.push_back(described[0]);
  }
  // Checking the LF result against fixed text first means the two results can't agree merely by
  // both being wrong.
  EXPECT_EQ(results[0], "1 | (eth0) | 00:1E:68:2F:85:D8 | 10.202.0.31 | 255.255.252.0 | [] 0");
  EXPECT_EQ(results[1], results[0]);
}

}  // namespace
}  // namespace dornaset
