/*
 * Tests that CollectSystem appends exactly one machine built from capture files placed in a
 * HardwareFolder. Each table case writes its named captures, runs the collection and compares the
 * seven identity fields of that single machine. The cases fix how dmidecode lines are read, when
 * the sysfs capture fills in, and how host and domain names are split. A second test checks the
 * operating system fields.
 */
#include <gtest/gtest.h>

#include <map>

#include "hardware/HardwareFolder.h"

namespace dornaset {
namespace {

using test::HardwareFolder;

// The seven fields the table compares, in the order Collected fills them and ExpectIdentity checks
// them.
struct Identity {
  std::string manufacturer, productName, serialNumber, uuid, hostName, domainName, architecture;
};

// A fresh folder on each call keeps one case's captures out of the next. A machine count other
// than one fails the case, and an empty list yields an all-empty Identity so front() is never
// read.
Identity Collected(const std::map<std::string, std::string>& files) {
  HardwareFolder folder;
  for (const auto& [name, content] : files) folder.With(name, content);
  folder.manager().CollectSystem(folder.record());
  EXPECT_EQ(folder.record().machines.size(), 1u);
  if (folder.record().machines.empty()) return {};
  const MachineInfo& m = folder.record().machines.front();
  return {m.manufacturer, m.productName, m.serialNumber, m.uuid, m.hostName, m.domainName, m.architecture};
}

// The case name travels with every field check, so a failure names the table row that broke.
void ExpectIdentity(const Identity& actual, const Identity& expected, const std::string& name) {
  EXPECT_EQ(actual.manufacturer, expected.manufacturer) << name;
  EXPECT_EQ(actual.productName, expected.productName) << name;
  EXPECT_EQ(actual.serialNumber, expected.serialNumber) << name;
  EXPECT_EQ(actual.uuid, expected.uuid) << name;
  EXPECT_EQ(actual.hostName, expected.hostName) << name;
  EXPECT_EQ(actual.domainName, expected.domainName) << name;
  EXPECT_EQ(actual.architecture, expected.architecture) << name;
}

// The sysfs vendor key with its colon, so a case can append a value and give sysfs nothing but a
// vendor.
const char* const kSysVendor = "/sys/devices/virtual/dmi/id/sys_vendor:";
// All four sysfs identity keys as "path:value" lines, which the key-value reader splits at the
// first colon.
const char* const kSysFull =
    "/sys/devices/virtual/dmi/id/product_name:Sys Product\n"
    "/sys/devices/virtual/dmi/id/product_serial:SYS-SERIAL\n"
    "/sys/devices/virtual/dmi/id/product_uuid:0000-sys-uuid\n"
    "/sys/devices/virtual/dmi/id/sys_vendor:Sys Vendor\n";

TEST(CollectSystem, MachineIdentityFromDmidecodeAndItsSysfsFallback) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    Identity expected;
  };
  // An empty manufacturer alone, with a serial number present, takes no fallback. A capture
  // lacking both goes to sysfs, whose values then overwrite dmidecode's except where sysfs has
  // none. A host name splits at its first full stop, so "db1.site.example.com" gives "db1" and
  // "site.example.com". With no stop, or nothing after it, the trimmed first line of domainname
  // supplies the domain.
  const std::vector<Case> cases = {
      {"dmidecode alone",
       {{"dmidecode",
         "System Information\n\tManufacturer: Maker A\n\tProduct Name: Box 1\n\tSerial Number: SN:1:2\n"
         "\tUUID: 4C4C4544-0036\n"},
        {"grep_sys_devices", kSysFull}},
       {"Maker A", "Box 1", "SN:1:2", "4C4C4544-0036", "", "", ""}},
      {"a key repeated in a later structure: the last line wins",
       {{"dmidecode", "System Information\n\tManufacturer: X\n\tSerial Number: 1\nChassis\n\tManufacturer: Y\n"}},
       {"Y", "", "1", "", "", "", ""}},
      {"only the manufacturer is empty: no fallback",
       {{"dmidecode", "\tManufacturer: \n\tSerial Number: 42\n"}, {"grep_sys_devices", kSysFull}},
       {"", "", "42", "", "", "", ""}},
      {"no dmidecode: every field from sysfs",
       {{"grep_sys_devices", kSysFull}},
       {"Sys Vendor", "Sys Product", "SYS-SERIAL", "0000-sys-uuid", "", "", ""}},
      // dmidecode without root rights still decodes nothing useful; what it
      // did give survives where sysfs has no value of its own.
      {"fallback keeps product name and UUID that sysfs lacks",
       {{"dmidecode", "\tProduct Name: Kept Box\n\tUUID: kept-uuid\n"},
        {"grep_sys_devices", std::string(kSysVendor) + "Vendor Only\n"}},
       {"Vendor Only", "Kept Box", "", "kept-uuid", "", "", ""}},
      {"fallback replaces dmidecode values where sysfs has one",
       {{"dmidecode", "\tProduct Name: Dmi Box\n\tUUID: dmi-uuid\n"}, {"grep_sys_devices", kSysFull}},
       {"Sys Vendor", "Sys Product", "SYS-SERIAL", "0000-sys-uuid", "", "", ""}},
      {"fallback to a missing sysfs capture", {{"dmidecode", "# dmidecode 3.4\n"}}, {"", "", "", "", "", "", ""}},
      {"CRLF lines read like LF",
       {{"dmidecode", "\tManufacturer: HP\r\n\tSerial Number: CZJ\r\n"}},
       {"HP", "", "CZJ", "", "", "", ""}},
      {"host name with three labels: domainname not read",
       {{"hostname", "  db1.site.example.com \n"}, {"domainname", "other.example\n"}},
       {"", "", "", "", "db1", "site.example.com", ""}},
      {"host name without a full stop takes the domain from domainname",
       {{"hostname", "db1\n"}, {"domainname", " corp.example \nignored\n"}},
       {"", "", "", "", "db1", "corp.example", ""}},
      {"host name ending with a full stop",
       {{"hostname", "db1.\n"}, {"domainname", "corp.example\n"}},
       {"", "", "", "", "db1", "corp.example", ""}},
      {"architecture", {{"arch", "x86_64\n"}}, {"", "", "", "", "", "", "x86_64"}},
      {"no file at all", {}, {"", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) ExpectIdentity(Collected(c.files), c.expected, c.name);
}

TEST(CollectSystem, AppendsOneMachineWithTheOperatingSystemFilled) {
  // The time zone is pinned for this test, yet the install date is still expected as the captured
  // digits unchanged.
  test::ScopedTimeZone tz("Asia/Tokyo");
  HardwareFolder folder;
  folder.With("os", "CentOS Linux release 7.9.2009 (Core)\n").With("os_install_2", "20210109145913\n");
  folder.manager().CollectSystem(folder.record());
  ASSERT_EQ(folder.record().machines.size(), 1u);
  const MachineInfo& m = folder.record().machines.front();
  EXPECT_EQ(m.osName, "CentOS Linux release 7.9.2009 (Core)");
  // The version is the dotted number taken from the release line, "7.9.2009" out of "CentOS Linux
  // release 7.9.2009 (Core)".
  EXPECT_EQ(m.osVersion, "7.9.2009");
  EXPECT_EQ(m.osInstallDate, "20210109145913");
  // Fields that nothing fills stay empty; the writer turns flagText into "1".
  EXPECT_EQ(m.text1 + m.text2 + m.text3 + m.text4 + m.text5 + m.flagText, "");
}

}  // namespace
}  // namespace dornaset
