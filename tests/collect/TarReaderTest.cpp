/*
 * Tests the reader that turns a collector's tar stream into one host folder of plain files.
 * MakeTar writes streams with libarchive, including links, devices, escaping paths and false
 * sizes. ReadBytes puts the bytes in a file and passes its descriptor to ExtractTarStream. Tree
 * then lists what is on disk, so each test can check that the target holds only the expected
 * files, or nothing at all after a failure. Other tests cover an existing target, a signal in the
 * middle of a stream, and gzip archive files.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "collect/TarReader.h"
#include "os/Os.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace dornaset::collect {
namespace {

namespace fs = boost::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// One entry of a crafted tar stream.
struct Entry {
  // Defaults to a regular file with no data. The link field is a symlink target, or a hard link
  // source when h is true.
  Entry(std::string p, mode_t t = AE_IFREG, std::string d = {}, std::string l = {}, bool h = false)
      : path(std::move(p)), type(t), data(std::move(d)), link(std::move(l)), hardLink(h) {}
  std::string path;
  mode_t type;
  std::string data;
  std::string link;  // symlink target or hard link source
  bool hardLink;
};

// A tar stream (pax) as libarchive writes it, hostile entries included.
std::string MakeTar(const std::vector<Entry>& entries) {
  // The stream is built in a fixed 1 MiB buffer, and used receives its final length.
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_none(a);
  // Setting the last block to 1 byte stops libarchive from padding the stream out to a full block,
  // so the stream ends right after its end marker.
  archive_write_set_bytes_in_last_block(a, 1);
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const Entry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, 0644);
    if (e.hardLink) {
      archive_entry_set_hardlink(entry, e.link.c_str());
    } else if (e.type == AE_IFLNK) {
      archive_entry_set_symlink(entry, e.link.c_str());
    } else if (e.type == AE_IFCHR || e.type == AE_IFBLK) {
      // Device entries carry a device number.
      archive_entry_set_rdev(entry, makedev(1, 3));
    }
    // Only regular files that are not hard links declare a size. Every other entry has no data.
    archive_entry_set_size(entry, e.type == AE_IFREG && !e.hardLink ? static_cast<la_int64_t>(e.data.size()) : 0);
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.path;
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// Sets the size field of the first tar header to `octal` (11 digits) and
// mends its checksum: a header that claims more than the stream carries.
std::string ClaimSize(std::string tar, const char* octal) {
  // The size field starts at offset 124. Eleven digits are written, so the field's twelfth byte
  // keeps its terminator. Example: "77777777777" claims 8^11-1 bytes, about 8 GiB.
  std::copy(octal, octal + 11, tar.begin() + 124);
  // The checksum is summed over all 512 header bytes, with its own 8 bytes counted as spaces.
  std::fill(tar.begin() + 148, tar.begin() + 156, ' ');
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[static_cast<std::size_t>(i)]);
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  // Copies six octal digits and the NUL that snprintf wrote, leaving the eighth byte as a space.
  std::copy(field, field + 7, tar.begin() + 148);
  return tar;
}

ExtractResult ReadBytes(const std::string& bytes, const fs::path& target, const ExtractLimits& limits = {}) {
  // Writes the stream two levels above target, into the run folder beside "out". The file is
  // removed afterwards, so Tree of the run folder sees only "out".
  const fs::path file = target.parent_path().parent_path() / "stream.tar";
  std::FILE* out = std::fopen(file.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ExtractResult result = ExtractTarStream(fd, target, limits);
  ::close(fd);
  fs::remove(file);
  return result;
}

// Every path below `root`, relative, sorted.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    paths.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Four layouts of the same two files must all give a flat target holding them. They are a top
// folder with or without its own entry, bare names, and "./". The count of 2 leaves out directory
// entries, and "nic_eth0.100" checks that a dot inside a name is kept.
TEST(TarReader, WritesThePlainFilesOfTheFolder) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  const std::vector<Case> cases = {
      {"top folder",
       {{"linux-info/", AE_IFDIR},
        {"linux-info/hostname", AE_IFREG, "vm\n"},
        {"linux-info/nic_eth0.100", AE_IFREG, "x"}}},
      {"no folder entry",
       {{"linux-info-vm/hostname", AE_IFREG, "vm\n"}, {"linux-info-vm/nic_eth0.100", AE_IFREG, "x"}}},
      {"bare names", {{"hostname", AE_IFREG, "vm\n"}, {"nic_eth0.100", AE_IFREG, "x"}}},
      {"dot slash", {{"./", AE_IFDIR}, {"./hostname", AE_IFREG, "vm\n"}, {"./nic_eth0.100", AE_IFREG, "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    const fs::path target = dir.path() / "out" / "host";
    const ExtractResult result = ReadBytes(MakeTar(c.entries), target);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.files, 2u);
    EXPECT_EQ(Tree(dir.path() / "out"), (std::vector<std::string>{"host", "host/hostname", "host/nic_eth0.100"}));
    EXPECT_EQ(ReadFileBytes(target / "hostname"), "vm\n");
  }
}

TEST(TarReader, RefusesHostileStreamsAndWritesNothingOutsideTheTarget) {
  TempDir dir;
  const fs::path absolute = dir.path() / "absolute-victim";
  const std::string big(3000, 'b');
  // Example under these limits: three 1900-byte files each pass the 2000-byte limit but total
  // 5700, which is over 5000. Four 1-byte files go over the count of 3.
  ExtractLimits small;
  small.maxFileBytes = 2000;
  small.maxTotalBytes = 5000;
  small.maxFiles = 3;
  struct Case {
    const char* name;
    std::string stream;
    ExtractFailure failure;
    ExtractLimits limits = {};
  };
  // The allowed shape is one optional top folder with plain, non-hidden names free of control
  // characters directly under it. Anything deeper, a second top folder, a mix of bare and folder
  // names, or a repeated name is kUnsafe. A size claimed in the header beyond the limit is
  // kTooLarge. Damaged or absent data counts as cut off, and folders alone count as empty.
  const std::vector<Case> cases = {
      {"symbolic link", MakeTar({{"f/hostname", AE_IFLNK, "", "/etc/shadow"}}), ExtractFailure::kUnsafe},
      {"hard link", MakeTar({{"f/os", AE_IFREG, "x"}, {"f/hostname", AE_IFREG, "", "/etc/shadow", true}}),
       ExtractFailure::kUnsafe},
      {"dot dot", MakeTar({{"f/../../escaped", AE_IFREG, "x"}}), ExtractFailure::kUnsafe},
      {"bare dot dot", MakeTar({{"../escaped", AE_IFREG, "x"}}), ExtractFailure::kUnsafe},
      {"absolute path", MakeTar({{absolute.string(), AE_IFREG, "x"}}), ExtractFailure::kUnsafe},
      {"character device", MakeTar({{"f/hostname", AE_IFCHR}}), ExtractFailure::kUnsafe},
      {"block device", MakeTar({{"f/hostname", AE_IFBLK}}), ExtractFailure::kUnsafe},
      {"FIFO", MakeTar({{"f/hostname", AE_IFIFO}}), ExtractFailure::kUnsafe},
      {"nested path", MakeTar({{"f/sub/hostname", AE_IFREG, "x"}}), ExtractFailure::kUnsafe},
      {"nested folder", MakeTar({{"f/sub/", AE_IFDIR}}), ExtractFailure::kUnsafe},
      {"two top folders", MakeTar({{"f/os", AE_IFREG, "x"}, {"g/hostname", AE_IFREG, "x"}}), ExtractFailure::kUnsafe},
      {"top folder and bare name", MakeTar({{"os", AE_IFREG, "x"}, {"g/hostname", AE_IFREG, "x"}}),
       ExtractFailure::kUnsafe},
      {"name given twice", MakeTar({{"f/hostname", AE_IFREG, "a"}, {"f/hostname", AE_IFREG, "b"}}),
       ExtractFailure::kUnsafe},
      {"hidden name", MakeTar({{"f/.profile", AE_IFREG, "x"}}), ExtractFailure::kUnsafe},
      {"control character", MakeTar({{"f/host\nname", AE_IFREG, "x"}}), ExtractFailure::kUnsafe},
      {"huge file claimed", ClaimSize(MakeTar({{"f", AE_IFREG, "x"}}), "77777777777"), ExtractFailure::kTooLarge},
      {"file over the limit", MakeTar({{"f/app", AE_IFREG, big}}), ExtractFailure::kTooLarge, small},
      {"files over the limit together",
       MakeTar({{"f/a", AE_IFREG, std::string(1900, 'a')},
                {"f/b", AE_IFREG, std::string(1900, 'b')},
                {"f/c", AE_IFREG, std::string(1900, 'c')}}),
       ExtractFailure::kTooLarge, small},
      {"too many files",
       MakeTar({{"f/a", AE_IFREG, "1"}, {"f/b", AE_IFREG, "2"}, {"f/c", AE_IFREG, "3"}, {"f/d", AE_IFREG, "4"}}),
       ExtractFailure::kTooLarge, small},
      {"cut in a file", MakeTar({{"f/hostname", AE_IFREG, "vm\n"}, {"f/app", AE_IFREG, big}}).substr(0, 2000),
       ExtractFailure::kCutOff},
      {"not a tar stream", std::string(4096, 'z'), ExtractFailure::kCutOff},
      {"nothing at all", "", ExtractFailure::kCutOff},
      {"no files", MakeTar({{"f/", AE_IFDIR}}), ExtractFailure::kEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run;
    fs::create_directories(run.path() / "out");
    const fs::path target = run.path() / "out" / "host";
    const ExtractResult result = ReadBytes(c.stream, target, c.limits);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, c.failure) << result.reason;
    EXPECT_FALSE(result.reason.empty());
    // Neither the host's folder nor its staging folder stays, nor anything beside them.
    EXPECT_EQ(Tree(run.path()), std::vector<std::string>{"out"});
    // The absolute path names a file inside this test's folder, so writing it would be visible
    // here.
    EXPECT_FALSE(fs::exists(absolute));
  }
}

TEST(TarReader, NeverReplacesAnExistingFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "out" / "host");
  dir.Write("out/host/hostname", "earlier\n");
  // The stream itself is valid. Only the existing target makes the run fail as kLocal, and the
  // earlier file stays unchanged.
  const ExtractResult result = ReadBytes(MakeTar({{"f/hostname", AE_IFREG, "later\n"}}), dir.path() / "out" / "host");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure, ExtractFailure::kLocal);
  EXPECT_EQ(Tree(dir.path() / "out"), (std::vector<std::string>{"host", "host/hostname"}));
  EXPECT_EQ(ReadFileBytes(dir.path() / "out" / "host" / "hostname"), "earlier\n");
}

// A run ended by a signal half-way through a host's stream leaves no
// half-written host: its staging folder goes with the process.
TEST(TarReader, ASignalInTheMiddleOfAStreamLeavesNoStagingFolder) {
  TempDir dir;
  fs::create_directory(dir.path() / "out");
  const std::string tar = MakeTar({{"f/hostname", AE_IFREG, "web01\n"}, {"f/os", AE_IFREG, std::string(20000, 'x')}});
  // The signal is raised in a forked child, so that it cannot end the test runner.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    os::InstallSignalCleanup();
    TarExtraction extraction(dir.path() / "out" / "host");
    std::size_t given = 0;
    // The first half of the stream, then the operator's Ctrl-C.
    (void)extraction.Read([&](char* buffer, std::size_t size, std::string&) -> std::ptrdiff_t {
      // Once half of the stream has been given, the next read raises SIGINT. The handler from
      // InstallSignalCleanup must remove the staging folder and let the process die by SIGINT.
      if (given >= tar.size() / 2) ::raise(SIGINT);
      // The stream is 512+512 bytes for hostname, 512+20480 for os and 1024 for the end marker,
      // which makes 23040. Half of that, 11520, falls inside the os data, after hostname has been
      // staged.
      const std::size_t n = std::min(size, tar.size() / 2 - given);
      std::copy_n(tar.data() + given, n, buffer);
      given += n;
      return static_cast<std::ptrdiff_t>(n);
    });
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(Tree(dir.path() / "out"), std::vector<std::string>{});
}

TEST(TarReader, ArchiveFileGivesTheFilesOfTheFolderItWasMadeFrom) {
  TempDir dir;
  const fs::path sample = fs::path(DORNASET_SAMPLES_DIR) / "thismachine_debian12_vm";
  // copy_directory creates only the folder, and the loop below copies its files.
  fs::copy_directory(sample, dir.path() / "linux-info-vm");
  for (const auto& e : fs::directory_iterator(sample))
    fs::copy_file(e.path(), dir.path() / "linux-info-vm" / e.path().filename());
  const fs::path archive = dir.path() / "vm.tar.gz";
  // Made by tar as collect-linux-info --tar makes it.
  const test::ProcessResult tar =
      test::RunProcess({"/bin/tar", "-czf", archive.string(), "-C", dir.path().string(), "linux-info-vm"});
  ASSERT_EQ(tar.exitCode, 0) << tar.err;

  // The archive must be read back byte for byte into the files of the sample. A half-length copy
  // must then fail as cut off and leave no target.
  const ExtractResult result = ExtractArchiveFile(archive, dir.path() / "read");
  ASSERT_TRUE(result.ok) << result.reason;
  const std::vector<std::string> names = Tree(sample);
  ASSERT_EQ(Tree(dir.path() / "read"), names);
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFileBytes(dir.path() / "read" / name), ReadFileBytes(sample / name)) << name;
  }

  // A gzip stream cut short is refused like a cut tar stream.
  const std::string bytes = ReadFileBytes(archive);
  dir.Write("cut.tar.gz", bytes.substr(0, bytes.size() / 2));
  const ExtractResult cut = ExtractArchiveFile(dir.path() / "cut.tar.gz", dir.path() / "cut");
  EXPECT_EQ(cut.failure, ExtractFailure::kCutOff) << cut.reason;
  EXPECT_FALSE(fs::exists(dir.path() / "cut"));
}

}  // namespace
}  // namespace dornaset::collect
