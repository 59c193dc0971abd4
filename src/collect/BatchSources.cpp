/*
 * Finds the machines of a batch parent folder and gives archived ones a private place to be
 * unpacked. ListBatchSources reads the parent's direct entries once, keys folders and `.tar.gz`
 * archives by machine name in two ordered maps, then merges them so that a folder always wins over
 * an archive of the same name. PrivateTempDir makes an owner-only folder with mkdtemp and removes
 * its whole tree on destruction. UnpackedArchive holds one as its first member and extracts the
 * archive into `TMP/<name>`, recording a local failure when no folder could be made.
 */
#include "collect/BatchSources.h"

#include <stdlib.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "os/Os.h"

namespace dornaset::collect {

namespace fs = boost::filesystem;

namespace {

constexpr std::string_view kArchiveSuffix = ".tar.gz";

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

BatchListing ListBatchSources(const fs::path& parent) {
  std::map<std::string, fs::path> folders;
  std::map<std::string, fs::path> archives;
  boost::system::error_code ec;
  // An error opening or advancing the iterator ends the loop, so an unreadable parent yields an
  // empty listing and a failure midway keeps what was already seen.
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The leading-dot test also drops `.` and `..`.
    if (name.empty() || name.front() == '.') continue;
    boost::system::error_code typeError;
    // fs::status follows symbolic links, so a link to a folder counts as a folder; on error the
    // type is status_error and the entry matches neither branch.
    const fs::file_type type = fs::status(it->path(), typeError).type();
    if (type == fs::directory_file) {
      folders.emplace(name, it->path());
    } else if (type == fs::regular_file && EndsWith(name, kArchiveSuffix) && name.size() > kArchiveSuffix.size()) {
      archives.emplace(name.substr(0, name.size() - kArchiveSuffix.size()), it->path());
    }
  }
  BatchListing listing;
  for (const auto& [name, path] : folders) listing.sources.push_back({name, path, false});
  for (const auto& [name, path] : archives) {
    if (folders.count(name)) {
      listing.skippedArchives.push_back(path);
    } else {
      listing.sources.push_back({name, path, true});
    }
  }
  // Names are unique here: each map has one entry per name, and archives sharing a folder's name
  // were skipped; the sort interleaves the two name-ordered runs.
  std::sort(listing.sources.begin(), listing.sources.end(),
            [](const BatchSource& a, const BatchSource& b) { return a.name < b.name; });
  return listing;
}

PrivateTempDir::PrivateTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const fs::path base = tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp");
  std::string pattern = (base / "dornaset-XXXXXX").string();
  // Made and registered under one hold of the signals, so an interrupted run
  // never leaves the machines' collected files behind.
  const os::CleanupSignalsHeld held;
  // mkdtemp replaces the `XXXXXX` in `pattern` in place and creates the folder with mode 0700, so
  // `pattern` becomes the folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "mkdtemp " + pattern + ": " + std::strerror(errno);
    return;
  }
  path_ = pattern;
  cleanup_ = std::make_unique<os::SignalCleanupGuard>(path_, os::SignalCleanupGuard::Kind::kFolder);
}

PrivateTempDir::~PrivateTempDir() {
  // Empty when mkdtemp failed, so there is nothing to remove; a removal error is ignored. cleanup_
  // is destroyed only after this body, so the signal guard stays registered while the tree is
  // removed.
  if (path_.empty()) return;
  boost::system::error_code ec;
  fs::remove_all(path_, ec);
}

UnpackedArchive::UnpackedArchive(const BatchSource& source, const ExtractLimits& limits) {
  // dir_ is declared first and so is constructed before this body runs.
  if (dir_.path().empty()) {
    result_.failure = ExtractFailure::kLocal;
    result_.reason = dir_.error();
    return;
  }
  folder_ = dir_.path() / source.name;
  result_ = ExtractArchiveFile(source.path, folder_, limits);
}

}  // namespace dornaset::collect
