/*
 * Gives the benchmarks a throwaway folder, synthetic capture text to put in it, and a way to mute
 * standard output. BenchFolder makes a uniquely named folder under the system temporary directory
 * when constructed. Write drops files into it, and the destructor deletes the folder with
 * everything inside. The capture builders depend only on their counts; InstallLog draws from a
 * fixed-seed generator and names packages through the same PackageKey that PackageList uses, so
 * its log lines can be joined onto list entries. QuietStdout points file descriptor 1 at /dev/null
 * for as long as it lives and puts the original back when it is destroyed.
 */
#include "BenchFolder.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace dornaset::bench {
namespace fs = boost::filesystem;

namespace {

// Entries are chosen by the index modulo the array length (25 stems, 3 architectures), so names
// and keys repeat in a fixed cycle as i grows.
const char* const kStems[] = {"acl",  "boost",   "curl", "dbus",    "expat", "ffi",  "glib", "gnutls",  "icu",
                              "krb5", "ldap",    "lzma", "ncurses", "nss",   "pam",  "pcre", "python3", "sqlite",
                              "ssl",  "systemd", "udev", "x11",     "xcb",   "xml2", "zstd"};
const char* const kArches[] = {"amd64", "all", "i386"};

// Example: i=9 gives "lib" (9%3==0), then stem 9 "nss", then "9", then "-dev" (9%4==1), then
// "-common-data" (9%7==2), making "libnss9-dev-common-data". i=1 gives "boost1-dev".
std::string PackageName(std::size_t i) {
  std::string name = i % 3 == 0 ? "lib" : "";
  name += kStems[i % std::size(kStems)];
  name += std::to_string(i);
  if (i % 4 == 1) name += "-dev";
  if (i % 7 == 2) name += "-common-data";
  return name;
}

// Appends the architecture picked by i%3, so i=0 gives "libacl0:amd64" and i=1 gives
// "boost1-dev:all".
std::string PackageKey(std::size_t i) { return PackageName(i) + ":" + kArches[i % std::size(kArches)]; }

}  // namespace

BenchFolder::BenchFolder() {
  // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, which is why the writable
  // data() is passed and model then holds the real name.
  std::string model = (fs::temp_directory_path() / "dornaset-bench-XXXXXX").string();
  if (::mkdtemp(model.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  path_ = model;
}

BenchFolder::~BenchFolder() {
  // Uses the error_code overload so that a failed removal is ignored instead of throwing out of a
  // destructor.
  boost::system::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path BenchFolder::Write(const std::string& name, const std::string& text) const {
  const fs::path file = path_ / name;
  // Binary mode keeps the text byte for byte, with no newline translation. An existing file of the
  // same name is truncated.
  std::ofstream out(file.string(), std::ios::binary);
  out << text;
  // The stream state is checked after writing, so both a failed open and a failed write throw.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string PackageList(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    // One "name version key" line per index; for example i=0 gives "libacl0 0.0-1+deb12u1
    // libacl0:amd64" and i=1 gives "boost1-dev 1.1-2 boost1-dev:all".
    text += PackageName(i) + " " + std::to_string(i % 40) + "." + std::to_string(i % 17) + "-" +
            std::to_string(1 + i % 5) + (i % 3 == 0 ? "+deb12u1" : "") + " " + PackageKey(i) + "\n";
  }
  return text;
}

std::string InstallLog(std::size_t packages, std::size_t lines) {
  // The fixed seed makes equal arguments produce identical logs from one run to the next.
  std::mt19937 random(7);
  std::string text;
  long long seconds = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    // Time only moves forward, by 0 to 699 seconds per line, so the timestamps never decrease.
    seconds += random() % 700;
    const long long day = seconds / 86400;
    char stamp[64];
    // The calendar is simplified to 28-day months and 336-day years. For example, seconds=90000
    // gives day 1 and "2019-01-02 01:00:00".
    std::snprintf(stamp, sizeof stamp, "20%02lld-%02lld-%02lld %02lld:%02lld:%02lld", 19 + day / 336, 1 + day / 28 % 12,
                  1 + day % 28, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    // A few keys of packages that were removed since: they are in the log only.
    const std::size_t package = random() % (packages + packages / 20 + 1);
    // Indexes range over packages + packages/20 + 1 values; with 6000 packages that is 0..6300,
    // and 6000..6300 name no list entry. With 0 packages every line names index 0.
    text += std::string(stamp) + " install " + PackageKey(package) + "\n";
  }
  return text;
}

std::string DmidecodeText(std::size_t memoryDevices) {
  std::string text = "# dmidecode 3.4\nGetting SMBIOS data from sysfs.\nSMBIOS 3.3.0 present.\n\n";
  text +=
      "Handle 0x0001, DMI type 1, 27 bytes\nSystem Information\n\tManufacturer: Bench Systems Inc.\n"
      "\tProduct Name: BS-2U-9000\n\tSerial Number: BS9K-0001\n\tUUID: 4c4c4544-0042-3510-8052-b7c04f4e3332\n\n";
  for (std::size_t i = 0; i < memoryDevices; ++i) {
    // Each memory device adds one type-17 block; its locator and serial number differ by the index
    // i.
    text += "Handle 0x" + std::to_string(100 + i) +
            ", DMI type 17, 40 bytes\nMemory Device\n\tSize: 64 GB\n"
            "\tLocator: DIMM_" +
            std::to_string(i) +
            "\n\tType: DDR4\n\tSpeed: 3200 MT/s\n\tManufacturer: Samsung\n"
            "\tSerial Number: 3A1B" +
            std::to_string(i) + "\n\tPart Number: M393A8G40AB2-CWE    \n\n";
  }
  return text;
}

std::string CpuInfoText(std::size_t logicalProcessors) {
  std::string text;
  for (std::size_t i = 0; i < logicalProcessors; ++i) {
    // physical id is i*2/logicalProcessors, which splits the processors into two halves: with 256,
    // i=127 gives 0 and i=128 gives 1. A count of 0 skips the loop, so there is no division by
    // zero.
    text += "processor\t: " + std::to_string(i) +
            "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 106\n"
            "model name\t: Intel(R) Xeon(R) Platinum 8380 CPU @ 2.30GHz\nstepping\t: 6\ncpu MHz\t\t: 2300.000\n"
            "cache size\t: 61440 KB\nphysical id\t: " +
            std::to_string(i * 2 / logicalProcessors) + "\nsiblings\t: 128\ncore id\t\t: " + std::to_string(i % 64) +
            "\ncpu cores\t: 64\n"
            "flags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi "
            "mmx fxsr sse sse2 ss ht tm pbe syscall nx pdpe1gb rdtscp lm constant_tsc art arch_perfmon pebs bts\n"
            "bogomips\t: 4600.00\npower management:\n\n";
  }
  return text;
}

std::string BlockDeviceLines(std::size_t disks, std::size_t partitionsPerDisk) {
  std::string text;
  // Each disk gives one disk line followed by partitionsPerDisk partition lines named by suffixing
  // the disk name (sd0 then sd01, sd02, ...).
  for (std::size_t d = 0; d < disks; ++d) {
    const std::string name = "sd" + std::to_string(d);
    text += "TYPE=\"disk\" MODEL=\"ST16000NM001G-2KK103\" SIZE=\"16000900661248\" KNAME=\"" + name + "\"\n";
    for (std::size_t p = 1; p <= partitionsPerDisk; ++p) {
      text += "TYPE=\"part\" MODEL=\"\" SIZE=\"4000225165312\" KNAME=\"" + name + std::to_string(p) + "\"\n";
    }
  }
  // A single ROM line always closes the list, even when there are no disks.
  text += "TYPE=\"rom\" MODEL=\"Virtual CDROM0\" SIZE=\"1073741312\" KNAME=\"sr0\"\n";
  return text;
}

std::string FileSystemLines(std::size_t count) {
  std::string text =
      "Filesystem                        Type     1024-blocks       Used  Available Capacity Mounted on\n";
  for (std::size_t i = 0; i < count; ++i) {
    text += "/dev/mapper/vg0-lv" + std::to_string(i) +
            "               xfs      17017656577 8359922934 8657733643      49% /srv/data" + std::to_string(i) + "\n";
  }
  return text;
}

QuietStdout::QuietStdout() {
  // Flushing first sends text still buffered in stdio to the real output before descriptor 1 is
  // swapped.
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  // If /dev/null cannot be opened, output is left where it was. O_CLOEXEC keeps the extra
  // descriptor out of any child process, and it is closed once duplicated onto descriptor 1.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
}

QuietStdout::~QuietStdout() {
  // The flush pushes output buffered while muted into /dev/null before the saved descriptor is
  // restored. If the dup in the constructor failed, saved_ stays -1 and nothing is restored.
  std::fflush(stdout);
  if (saved_ >= 0) {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
}

}  // namespace dornaset::bench
