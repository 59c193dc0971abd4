#pragma once

#include <map>
#include <string>

namespace dornaset {

/// Ordered map of text to text, keys compared byte-wise and case-sensitively.
/// Carries key/value lines of Linux files, listener event values and the
/// WebDAV client's options.
using KeyValueMap = std::map<std::string, std::string>;

/// The value stored under `key`, or empty text when the map lacks it.
/// Never fails and never inserts.
const std::string& Lookup(const KeyValueMap& map, const std::string& key);

/// The one empty map that goes with every plain status message.
const KeyValueMap& EmptyMap();

}  // namespace dornaset
