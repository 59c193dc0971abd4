/*
 * Lookups return references to function-local static empties, so a reference from a miss stays
 * valid after the call.
 */
#include "common/KeyValueMap.h"

namespace dornaset {

const std::string& Lookup(const KeyValueMap& map, const std::string& key) {
  static const std::string empty;
  const auto it = map.find(key);
  return it == map.end() ? empty : it->second;
}

const KeyValueMap& EmptyMap() {
  static const KeyValueMap empty;
  return empty;
}

}  // namespace dornaset
