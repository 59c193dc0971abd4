/*
 * Shared support for the fuzz targets: it turns a single fuzzer input into a set of named files,
 * writes them into a per-process scratch folder, and offers small file and output helpers.
 * UnpackFolder splits the input on kFileSeparator and PackFolder joins the pieces again.
 * WriteFolder empties the target folder and writes each unpacked file through WriteFileBytes.
 * ScratchFolder makes its folder on first call and arranges removal at exit; Fault reports a
 * broken invariant and aborts.
 */
#include "FuzzSupport.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace dornaset::fuzz {
namespace fs = boost::filesystem;

namespace {

// Rejecting "/" and the dot names keeps every file directly inside the target folder.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

void RemoveScratch() {
  boost::system::error_code ignored;
  fs::remove_all(ScratchFolder(), ignored);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> UnpackFolder(std::string_view packed) {
  std::vector<std::pair<std::string, std::string>> files;
  // Using <= lets an empty part after a final separator be examined. An empty input yields one
  // part without a NUL, which is dropped, so the result is empty. After the last part, start moves
  // past the end and the loop stops.
  for (std::size_t start = 0; start <= packed.size();) {
    std::size_t end = packed.find(kFileSeparator, start);
    if (end == std::string_view::npos) end = packed.size();
    const std::string_view part = packed.substr(start, end - start);
    const std::size_t nul = part.find('\0');
    if (nul != std::string_view::npos && IsPlainFileName(part.substr(0, nul))) {
      std::string name(part.substr(0, nul));
      std::string content(part.substr(nul + 1));
      bool replaced = false;
      // A linear search through the files kept so far. A repeated name keeps its first position
      // but takes the later content.
      for (auto& file : files) {
        if (file.first == name) {
          file.second = std::move(content);
          replaced = true;
          break;
        }
      }
      if (!replaced) files.emplace_back(std::move(name), std::move(content));
    }
    // Moving past the whole 4-byte separator keeps its bytes out of the next part's name.
    start = end + kFileSeparator.size();
  }
  return files;
}

std::string PackFolder(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string packed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) packed += kFileSeparator;
    packed += files[i].first;
    packed += '\0';
    packed += files[i].second;
  }
  return packed;
}

const fs::path& ScratchFolder() {
  // The lambda runs only once, on the first call; if the folder cannot be made, the process aborts
  // through Fault.
  static const fs::path folder = [] {
    std::string model = (fs::temp_directory_path() / "dornaset-fuzz-XXXXXX").string();
    if (::mkdtemp(model.data()) == nullptr) Fault("cannot make a scratch folder");
    return fs::path(model);
  }();
  // Registration happens after the folder is built, so at exit RemoveScratch runs before that
  // static path is destroyed and can still read it.
  static const bool registered = std::atexit(RemoveScratch) == 0;
  (void)registered;
  return folder;
}

void WriteFolder(const fs::path& folder, std::string_view packed) {
  // The overloads that throw are used, so a folder that cannot be cleared or made raises an
  // exception and is not ignored.
  fs::remove_all(folder);
  fs::create_directory(folder);
  for (const auto& [name, content] : UnpackFolder(packed)) WriteFileBytes(folder / name, content);
}

void WriteFileBytes(const fs::path& path, std::string_view bytes) {
  // trunc replaces any earlier content. The flush is checked so that both a failed open and a
  // failed write end in Fault.
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) Fault("cannot write " + path.string());
}

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  // A file that cannot be opened gives back an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  // Only direct entries, in no set order; sub-folders are listed by name and not entered.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

void SilenceStandardOutput() {
  std::fflush(stdout);
  // Unlike QuietStdout, no copy of the old descriptor is kept, so the output stays muted for the
  // rest of the process.
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull >= 0) {
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
  }
}

void Fault(const std::string& what) {
  // The message goes to standard error and abort follows right away; abort does not run atexit
  // handlers, so the scratch folder is left behind.
  std::fprintf(stderr, "dornaset fuzz fault: %s\n", what.c_str());
  std::abort();
}

}  // namespace dornaset::fuzz
