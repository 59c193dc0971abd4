#pragma once

#include <string>

namespace dornaset {

/// Why libarchive cannot be used in this process; empty when it can, or
/// before the first archive is read. libarchive is loaded by the first
/// archive read, whichever thread asks first.
std::string ArchiveLibraryFailure();

}  // namespace dornaset
