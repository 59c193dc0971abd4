// libarchive, loaded by the first archive read instead of at start-up (see
// os::LazyLibrary): these are the libarchive functions the program calls,
// each handing its call on to the loaded library. Without the library they
// fail the way libarchive reports a failure of its own (a null handle,
// ARCHIVE_FATAL), and ArchiveLibraryFailure says why.
#include "collect/ArchiveLibrary.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdarg>
#include <cstdio>

#include "os/LazyLibrary.h"

namespace dornaset {
namespace {

// The soname of libarchive 3.x.
constexpr const char* kSoname = "libarchive.so.13";

os::LazyLibrary& Archive() {
  static os::LazyLibrary library(kSoname);
  return library;
}

// The library's own function `name`, looked up once.
#define DORNASET_ARCHIVE_FUNCTION(name) static const auto real = Archive().Find<decltype(&::name)>(#name)

}  // namespace

std::string ArchiveLibraryFailure() { return Archive().Failure(); }

}  // namespace dornaset

using dornaset::Archive;

extern "C" {

archive* archive_read_new() {
  DORNASET_ARCHIVE_FUNCTION(archive_read_new);
  return real != nullptr ? real() : nullptr;
}

int archive_read_support_filter_gzip(archive* a) {
  DORNASET_ARCHIVE_FUNCTION(archive_read_support_filter_gzip);
  return real != nullptr ? real(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_tar(archive* a) {
  DORNASET_ARCHIVE_FUNCTION(archive_read_support_format_tar);
  return real != nullptr ? real(a) : ARCHIVE_FATAL;
}

int archive_read_open(archive* a, void* data, archive_open_callback* open, archive_read_callback* read,
                      archive_close_callback* close) {
  DORNASET_ARCHIVE_FUNCTION(archive_read_open);
  return real != nullptr ? real(a, data, open, read, close) : ARCHIVE_FATAL;
}

int archive_read_next_header(archive* a, archive_entry** entry) {
  DORNASET_ARCHIVE_FUNCTION(archive_read_next_header);
  return real != nullptr ? real(a, entry) : ARCHIVE_FATAL;
}

la_ssize_t archive_read_data(archive* a, void* buffer, size_t size) {
  DORNASET_ARCHIVE_FUNCTION(archive_read_data);
  return real != nullptr ? real(a, buffer, size) : ARCHIVE_FATAL;
}

int archive_read_free(archive* a) {
  DORNASET_ARCHIVE_FUNCTION(archive_read_free);
  return real != nullptr ? real(a) : ARCHIVE_FATAL;
}

const char* archive_error_string(archive* a) {
  DORNASET_ARCHIVE_FUNCTION(archive_error_string);
  return real != nullptr ? real(a) : nullptr;
}

// libarchive has no form of this that takes a va_list: the message is
// formatted here and handed on whole.
void archive_set_error(archive* a, int error, const char* format, ...) {
  DORNASET_ARCHIVE_FUNCTION(archive_set_error);
  if (real == nullptr) return;
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  real(a, error, "%s", message);
}

la_int64_t archive_entry_size(archive_entry* entry) {
  DORNASET_ARCHIVE_FUNCTION(archive_entry_size);
  return real != nullptr ? real(entry) : 0;
}

int archive_entry_size_is_set(archive_entry* entry) {
  DORNASET_ARCHIVE_FUNCTION(archive_entry_size_is_set);
  return real != nullptr ? real(entry) : 0;
}

const char* archive_entry_hardlink(archive_entry* entry) {
  DORNASET_ARCHIVE_FUNCTION(archive_entry_hardlink);
  return real != nullptr ? real(entry) : nullptr;
}

const char* archive_entry_symlink(archive_entry* entry) {
  DORNASET_ARCHIVE_FUNCTION(archive_entry_symlink);
  return real != nullptr ? real(entry) : nullptr;
}

const char* archive_entry_pathname(archive_entry* entry) {
  DORNASET_ARCHIVE_FUNCTION(archive_entry_pathname);
  return real != nullptr ? real(entry) : nullptr;
}

__LA_MODE_T archive_entry_filetype(archive_entry* entry) {
  DORNASET_ARCHIVE_FUNCTION(archive_entry_filetype);
  return real != nullptr ? real(entry) : 0;
}

}  // extern "C"
