// Every captured folder of tests/samples collected whole, and checked against
// what a person reads in the captures (tests/samples/SOURCES.md says where each
// file comes from). Where the collection rules give a value that looks odd for
// a real machine, the expectation says so and why it is still the right one.

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>

#include "hardware/HardwareFolder.h"

namespace dornaset {
namespace {

namespace fs = boost::filesystem;
using test::Describe;
using test::DescribeAll;

const char* const kFolders[] = {
    "centos79_hp_dl180g6",
    "debian10_virtualbox_3nic_dvd",
    "el8_4nic_macvlan_docker_ipaddr",
    "fedora35_newifconfig",
    "oracle_x5_2_oda_ol67",
    "rhcos42_hyperv_vm_dvd",
    "rhel56_dell_r710_xen_oldifconfig",
    "rhel62_vmware_vm_2vcpu",
    "sles11sp4_vmware_vm",
    "sles_storage_server_140disks",
    "thismachine_debian12_vm",
    "ubuntu1804_dell_xps_nvme_laptop",
};

class SampleFolder : public ::testing::Test {
 protected:
  // The install date is local time; the captures' expectations are for Tokyo.
  SampleFolder() : tz_("Asia/Tokyo") {}

  const InventoryRecord& Collect(const char* name) {
    manager_ =
        std::make_unique<CHWInfoManager>(fs::path(DORNASET_SAMPLES_DIR) / name, fs::path("/nonexistent"), &record_);
    manager_->Collect();
    EXPECT_EQ(record_.machines.size(), 1u);
    return record_;
  }

  const MachineInfo& Machine() { return record_.machines.at(0); }

  void ExpectIdentity(const std::string& manufacturer, const std::string& product, const std::string& serial,
                      const std::string& uuid) {
    EXPECT_EQ(Machine().manufacturer, manufacturer);
    EXPECT_EQ(Machine().productName, product);
    EXPECT_EQ(Machine().serialNumber, serial);
    EXPECT_EQ(Machine().uuid, uuid);
  }

  void ExpectHost(const std::string& host, const std::string& domain, const std::string& arch) {
    EXPECT_EQ(Machine().hostName, host);
    EXPECT_EQ(Machine().domainName, domain);
    EXPECT_EQ(Machine().architecture, arch);
  }

  void ExpectOs(const std::string& name, const std::string& version, const std::string& installDate) {
    EXPECT_EQ(Machine().osName, name);
    EXPECT_EQ(Machine().osVersion, version);
    EXPECT_EQ(Machine().osInstallDate, installDate);
  }

  std::vector<std::int32_t> Memories() {
    std::vector<std::int32_t> kb;
    for (const MemoryInfo& m : record_.memories) kb.push_back(m.capacityKB);
    return kb;
  }

  using Lines = std::vector<std::string>;

 private:
  test::ScopedTimeZone tz_;
  InventoryRecord record_;
  std::unique_ptr<CHWInfoManager> manager_;
};

// A sample added to the folder must get its expectations here too.
TEST(SampleFolders, EveryCapturedFolderIsCovered) {
  std::vector<std::string> present;
  for (fs::directory_iterator it(DORNASET_SAMPLES_DIR), end; it != end; ++it) {
    if (fs::is_directory(it->status())) present.push_back(it->path().filename().string());
  }
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, std::vector<std::string>(std::begin(kFolders), std::end(kFolders)));
}

// Captures copied through Windows tools arrive with CRLF line ends; every
// sample must give the same record either way.
TEST(SampleFolders, CrlfCopiesGiveTheSameRecord) {
  test::ScopedTimeZone tz("Asia/Tokyo");
  for (const char* name : kFolders) {
    const fs::path original = fs::path(DORNASET_SAMPLES_DIR) / name;
    test::HardwareFolder crlf;
    for (fs::directory_iterator it(original), end; it != end; ++it) {
      std::string converted;
      for (const char c : test::ReadFileBytes(it->path())) {
        if (c == '\n') converted += '\r';
        converted += c;
      }
      crlf.With(it->path().filename().string(), converted);
    }
    InventoryRecord lf;
    CHWInfoManager(original, fs::path("/nonexistent"), &lf).Collect();
    crlf.manager().Collect();
    EXPECT_EQ(test::DescribeRecord(crlf.record()), test::DescribeRecord(lf)) << name;
  }
}

TEST_F(SampleFolder, CentOs79OnHpProLiant) {
  const InventoryRecord& r = Collect("centos79_hp_dl180g6");
  // dmidecode pads the product name with blanks; the reader trims values.
  ExpectIdentity("HP", "ProLiant DL180 G6", "CZJ02901TG", "00D3F681-FE8E-11D5-B656-1CC1DE0905AE");
  ExpectHost("", "", "");
  ExpectOs("CentOS Linux release 7.9.2009 (Core)", "7.9.2009", "19700101090000");
  // Three logical processors, all on physical id 1: one package.
  EXPECT_EQ(DescribeAll(r.processors), Lines{"Intel(R) Xeon(R) CPU           E5504  @ 2.00GHz | 2000 MHz | 4 cores"});
  EXPECT_TRUE(r.memories.empty());
  EXPECT_TRUE(r.physicalDisks.empty());
  EXPECT_TRUE(r.networkAdapters.empty());
}

TEST_F(SampleFolder, Debian10VirtualBoxWithThreeNicsAndDvd) {
  const InventoryRecord& r = Collect("debian10_virtualbox_3nic_dvd");
  ExpectIdentity("innotek GmbH", "VirtualBox", "0", "784198EC-5827-476E-9E24-B0E98E8958F5");
  ExpectHost("debian1-pruebas", "", "x86_64");
  // /etc/debian_version comes first in "os" and carries the point release.
  ExpectOs("Debian 10.7", "10.7", "20210109145913");
  EXPECT_EQ(DescribeAll(r.processors), Lines{"Intel(R) Core(TM) i5-7500T CPU @ 2.70GHz | 2711 MHz | 1 cores"});
  EXPECT_EQ(Memories(), std::vector<std::int32_t>{981304});
  // The partitions sda1, sda2 and sda5 are not disks.
  EXPECT_EQ(DescribeAll(r.physicalDisks), Lines{"VBOX HARDDISK | 8589934592 | 0 1 []"});
  EXPECT_EQ(DescribeAll(r.opticalDrives), Lines{"sr0 | CD-ROM"});
  EXPECT_TRUE(r.logicalDisks.empty());
  EXPECT_EQ(DescribeAll(r.videoControllers), Lines{"VMware SVGA II Adapter | 0000"});
  const std::string intel = "Intel Corporation 82540EM Gigabit Ethernet Controller (PRO/1000 MT Desktop Adapter)";
  // The loopback link line says link/loopback, not ether: no MAC for lo.
  EXPECT_EQ(DescribeAll(r.networkAdapters),
            (Lines{
                "1 | " + intel + " (enp0s3) | 08:00:27:b3:95:26 | 10.0.2.15 | 255.255.255.0 | [] 0",
                "1 | " + intel + " (enp0s8) | 08:00:27:aa:3e:33 | 192.168.25.1 | 255.255.255.0 | [] 0",
                "1 | " + intel + " (enp0s9) | 08:00:27:33:75:23 | 192.168.26.1 | 255.255.255.0 | [] 0",
                "1 | (lo) |  | 127.0.0.1 | 255.0.0.0 | [] 0",
            }));
}

TEST_F(SampleFolder, El8WithMacvlanAndDockerInIpAddrLayout) {
  const InventoryRecord& r = Collect("el8_4nic_macvlan_docker_ipaddr");
  ExpectIdentity("", "", "", "");
  ExpectHost("", "", "");
  // The release file ends with a blank, and "os" lines are not trimmed.
  ExpectOs("CentOS Linux release 8.1.1911 (Core) ", "8.1.1911", "19700101090000");
  EXPECT_EQ(DescribeAll(r.networkAdapters),
            (Lines{
                "1 | (docker0) | 02:42:0c:d5:0f:d7 | 172.17.0.1 | 255.255.0.0 | [] 0",
                "1 | (eth0) | e4:11:5b:ed:36:0c | 10.10.220.100 | 255.255.255.255 | [] 0",
                "1 | (eth1) | e4:11:5b:ed:36:38 |  |  | [] 0",
                "1 | (eth2) | e4:11:5b:ed:36:0e |  |  | [] 0",
                "1 | (eth3) | e4:11:5b:ed:36:3a |  |  | [] 0",
                "1 | (lo) |  | 127.0.0.1 | 255.0.0.0 | [] 0",
                "1 | (macvlan0) | 4e:05:62:03:69:e7 | 10.10.220.101 | 255.255.255.0 | [] 0",
            }));
}

TEST_F(SampleFolder, FedoraWithTheNewerInterfaceTool) {
  const InventoryRecord& r = Collect("fedora35_newifconfig");
  // "os" holds os-release only. Its first line names Fedora, so the first
  // line is the name, quotes and key included, and it holds no digits for a
  // version: the rules read release files, and os-release is not one.
  ExpectOs("NAME=\"Fedora Linux\"", "", "20220126165132");
  // ifconfig puts two spaces between "inet", "netmask" and their values.
  EXPECT_EQ(DescribeAll(r.networkAdapters), Lines{"1 | (em1) | 00:23:ae:8c:33:b6 | 10.1.65.145 | 255.255.0.0 | [] 0"});
}

TEST_F(SampleFolder, OracleDatabaseApplianceWithTwoSockets) {
  const InventoryRecord& r = Collect("oracle_x5_2_oda_ol67");
  ExpectIdentity("Oracle Corporation", "ORACLE SERVER X5-2", "1634NM1100", "080020FF-FFFF-FFFF-FFFF-0010E0BCD192");
  // Oracle Linux ships the Red Hat release text, so no "Oracle" word here.
  ExpectOs("Red Hat Enterprise Linux Server release 6.7 (Santiago)", "6.7", "19700101090000");
  // Sixteen logical processors on physical ids 0 and 1.
  EXPECT_EQ(DescribeAll(r.processors), (Lines{"Intel(R) Xeon(R) CPU E5-2699 v3 @ 2.30GHz | 2301 MHz | 4 cores",
                                              "Intel(R) Xeon(R) CPU E5-2699 v3 @ 2.30GHz | 2301 MHz | 4 cores"}));
}

TEST_F(SampleFolder, RedHatCoreOsOnHyperVWithDvd) {
  const InventoryRecord& r = Collect("rhcos42_hyperv_vm_dvd");
  ExpectIdentity("Microsoft Corporation", "Virtual Machine", "4281-0913-9049-8786-8343-3728-05",
                 "6a32167a-e2c9-43a3-bc5b-ad14ced54f67");
  ExpectHost("localhost", "localdomain", "x86_64");
  ExpectOs("Red Hat Enterprise Linux CoreOS release 4.2", "4.2", "20190927205133");
  EXPECT_EQ(DescribeAll(r.processors), Lines{"Intel(R) Xeon(R) W-2155 CPU @ 3.30GHz | 3311 MHz | 1 cores"});
  EXPECT_EQ(Memories(), std::vector<std::int32_t>{8164548});
  // SCSI models are 16 characters with their trailing blanks, kept as listed.
  EXPECT_EQ(DescribeAll(r.physicalDisks), Lines{"Virtual Disk" + std::string(4, ' ') + " | 136365211648 | 0 1 []"});
  EXPECT_EQ(DescribeAll(r.opticalDrives), Lines{"sr0 | Virtual DVD-ROM "});
  // Every df line is a logical disk, pseudo file systems and repeated bind
  // mounts included: there is no filter on type or device.
  ASSERT_EQ(r.logicalDisks.size(), 50u);
  EXPECT_EQ(Describe(r.logicalDisks[0]), "/ | 132013036 | 127645568 | 3");
  EXPECT_EQ(Describe(r.logicalDisks[1]), "/usr | 132013036 | 127645568 | 3");
  EXPECT_EQ(Describe(r.logicalDisks[3]), "/sys | 0 | 0 | 3");
  EXPECT_EQ(Describe(r.logicalDisks[47]), "/boot | 999320 | 793436 | 3");
  EXPECT_EQ(Describe(r.logicalDisks[48]), "/boot/efi | 96050 | 89302 | 3");
  EXPECT_EQ(Describe(r.logicalDisks[49]), "/sys/kernel/debug/tracing | 0 | 0 | 3");
  // A generation-2 Hyper-V machine has no PCI display controller.
  EXPECT_TRUE(r.videoControllers.empty());
  // hv_netvsc has no vendor or model in the device database. The link line
  // of "ip -d address" goes on after the broadcast address.
  EXPECT_EQ(DescribeAll(r.networkAdapters), (Lines{
                                                "1 | (eth0) | 00:15:5d:b7:25:12 | 172.16.1.10 | 255.255.255.0 | [] 0",
                                                "1 | (lo) |  | 127.0.0.1 | 255.0.0.0 | [] 0",
                                            }));
}

TEST_F(SampleFolder, RedHat5XenHostWithTheOlderInterfaceTool) {
  const InventoryRecord& r = Collect("rhel56_dell_r710_xen_oldifconfig");
  // The configuration-options structure has lines with two colons; they add
  // keys of their own and change none of the identity.
  ExpectIdentity("Dell Inc.", "PowerEdge R710", "861YZ4J", "4C4C4544-0036-3110-8059-B8C04F5A344A");
  ExpectOs("Red Hat Enterprise Linux Server release 5.6 (Tikanga)", "5.6", "19700101090000");
  // Physical id 1 comes first in the listing, then 0.
  EXPECT_EQ(DescribeAll(r.processors), (Lines{"Intel(R) Xeon(R) CPU           E5620  @ 2.40GHz | 2394 MHz | 4 cores",
                                              "Intel(R) Xeon(R) CPU           E5620  @ 2.40GHz | 2394 MHz | 4 cores"}));
  // The adapter files are empty (no udevadm on RHEL 5): descriptions are the
  // bare names. ifconfig puts two spaces between the address parts; the
  // loopback has no Bcast part and no HWaddr.
  const std::string vif = "FE:FF:FF:FF:FF:FF |  |  | [] 0";
  EXPECT_EQ(DescribeAll(r.networkAdapters),
            (Lines{
                "1 | (eth0) | 00:1E:68:2F:85:D8 | 10.202.0.31 | 255.255.252.0 | [] 0",
                "1 | (lo) |  | 127.0.0.1 | 255.0.0.0 | [] 0",
                "1 | (peth0) | 00:1E:68:2F:85:D8 |  |  | [] 0",
                "1 | (vif1.0) | " + vif,
                "1 | (vif2.0) | " + vif,
                "1 | (vif3.0) | " + vif,
                "1 | (vif4.0) | " + vif,
                "1 | (vif5.0) | " + vif,
                "1 | (vif6.0) | " + vif,
                "1 | (virbr0) | 00:00:00:00:00:00 | 192.168.122.1 | 255.255.255.0 | [] 0",
            }));
}

TEST_F(SampleFolder, RedHat6VmwareGuestWithTwoVcpus) {
  const InventoryRecord& r = Collect("rhel62_vmware_vm_2vcpu");
  ExpectIdentity("VMware, Inc.", "VMware Virtual Platform", "VMware-42 1b ba bd 5f 4e af 7e-3a 56 b5 af 1c e1 a9 77",
                 "421BBABD-5F4E-AF7E-3A56-B5AF1CE1A977");
  ExpectOs("Red Hat Enterprise Linux Server release 6.2 (Santiago)", "6.2", "19700101090000");
  // Two vCPUs but no "physical id" and no "cpu cores" lines: the guest shows
  // as one package of one core, which is all the listing can tell.
  EXPECT_EQ(DescribeAll(r.processors), Lines{"Intel(R) Xeon(R) CPU           E7520  @ 1.87GHz | 2694 MHz | 1 cores"});
}

TEST_F(SampleFolder, Sles11VmwareGuest) {
  const InventoryRecord& r = Collect("sles11sp4_vmware_vm");
  ExpectIdentity("VMware, Inc.", "VMware Virtual Platform", "VMware-42 1a ee 9a 8e 13 ee e5-fc ec 82 3d cd 74 76 94",
                 "9aee1a42-138e-e5ee-fcec-823dcd747694");
  // SuSE-release: "VERSION = 11" gives the text after "=", untrimmed.
  ExpectOs("SUSE Linux Enterprise Server 11 (x86_64)", " 11", "19700101090000");
  EXPECT_EQ(Memories(), std::vector<std::int32_t>{4036680});
  EXPECT_EQ(DescribeAll(r.processors), Lines{"Intel(R) Core(TM) i5-2500S CPU @ 2.70GHz | 2694 MHz | 1 cores"});
}

TEST_F(SampleFolder, SlesStorageServerWith140Disks) {
  const InventoryRecord& r = Collect("sles_storage_server_140disks");
  ExpectHost("smstorage4", "", "x86_64");
  // os-release of SLES 15: PRETTY_NAME is the only line with "SUSE", and the
  // last line with "VERSION" is VERSION_ID, whose value keeps its quotes.
  ExpectOs("PRETTY_NAME=\"SUSE Linux Enterprise Server 15\"", "\"15\"", "19700101090000");
  ASSERT_EQ(r.physicalDisks.size(), 140u);
  EXPECT_EQ(Describe(r.physicalDisks.front()), "MM0500GBKAK" + std::string(5, ' ') + " | 500107862016 | 0 1 []");
  EXPECT_EQ(Describe(r.physicalDisks.back()), "TOSHIBA DT01ACA2 | 2000398934016 | 0 1 []");
  EXPECT_TRUE(r.opticalDrives.empty());
}

TEST_F(SampleFolder, ThisMachineDebian12WithoutDmi) {
  const InventoryRecord& r = Collect("thismachine_debian12_vm");
  // No SMBIOS and no sysfs DMI table: the identity stays empty.
  ExpectIdentity("", "", "", "");
  // `domainname` prints "(none)" when no NIS domain is set, and that line is
  // taken as it is.
  ExpectHost("vm", "(none)", "x86_64");
  // Birth time 0 means the file system keeps none; the dpkg stamp is used.
  ExpectOs("Debian 12.11", "12.11", "20250520000000");
  EXPECT_EQ(DescribeAll(r.processors), Lines{"Intel(R) Xeon(R) Processor | 2600 MHz | 2 cores"});
  EXPECT_EQ(Memories(), std::vector<std::int32_t>{24683608});
  // zram0 is a compressed swap device in memory, but lsblk calls it a disk.
  EXPECT_EQ(DescribeAll(r.physicalDisks), (Lines{" | 0 | 0 1 []", " | 274877906944 | 0 1 []"}));
  EXPECT_EQ(DescribeAll(r.logicalDisks),
            (Lines{"/dev | 12334164 | 12334164 | 3", "/dev/shm | 24683608 | 24683608 | 3",
                   "/ | 264212084 | 82849460 | 3", "/sys/fs/cgroup | 12341804 | 12341804 | 3"}));
  EXPECT_TRUE(r.videoControllers.empty());
  EXPECT_EQ(DescribeAll(r.networkAdapters), (Lines{
                                                "1 | (eth0) | 02:fc:00:00:00:01 | 192.0.2.2 | 255.255.255.0 | [] 0",
                                                "1 | (ifb0) | fe:e2:e6:ae:5f:c7 |  |  | [] 0",
                                                "1 | (ifb1) | 2a:67:1f:2c:57:72 |  |  | [] 0",
                                                "1 | (lo) |  | 127.0.0.1 | 255.0.0.0 | [] 0",
                                            }));
}

TEST_F(SampleFolder, Ubuntu1804OnDellXps) {
  const InventoryRecord& r = Collect("ubuntu1804_dell_xps_nvme_laptop");
  ExpectHost("xps", "", "x86_64");
  ExpectOs("Ubuntu 18.04.3 LTS", "18.04.3", "19700101090000");
  EXPECT_EQ(DescribeAll(r.physicalDisks),
            Lines{"PM951 NVMe SAMSUNG 256GB" + std::string(16, ' ') + " | 256060514304 | 0 1 []"});
  EXPECT_EQ(DescribeAll(r.videoControllers), Lines{"Intel Corporation Skylake GT2 [HD Graphics 520] (rev 07) | 0000"});
}

}  // namespace
}  // namespace dornaset
