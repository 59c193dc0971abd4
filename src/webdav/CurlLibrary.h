#pragma once

#include <string>

namespace dornaset {

/// Why libcurl cannot be used in this process (it could not be loaded, or
/// its set-up failed); empty when it can, or before the first request.
/// libcurl is loaded by the first request and set up then for the whole
/// process (`curl_global_init` with every feature), once, whichever thread
/// asks first.
std::string CurlLibraryFailure();

}  // namespace dornaset
