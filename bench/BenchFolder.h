#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <string>

namespace dornaset::bench {

/// A temporary folder for one benchmark's inputs, removed with the object.
class BenchFolder {
 public:
  BenchFolder();
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const boost::filesystem::path& path() const { return path_; }
  boost::filesystem::path Write(const std::string& name, const std::string& text) const;

 private:
  boost::filesystem::path path_;
};

// Synthetic captures shaped like the real ones, deterministic for a given count.
std::string PackageList(std::size_t count);                       // "app": name version name:arch
std::string InstallLog(std::size_t packages, std::size_t lines);  // "app_install" for PackageList(packages)
std::string DmidecodeText(std::size_t memoryDevices);
std::string CpuInfoText(std::size_t logicalProcessors);
std::string BlockDeviceLines(std::size_t disks, std::size_t partitionsPerDisk);
std::string FileSystemLines(std::size_t count);

/// Standard output goes to /dev/null while one of these lives, so the
/// encryption's trace lines do not drown the benchmark report.
class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace dornaset::bench
