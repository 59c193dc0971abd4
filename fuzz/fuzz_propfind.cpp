// A PROPFIND reply as any server (or anything listening on the port) might
// send it. Reading it must end in a property map or a reason, never in a
// crash; a map always carries the five property keys.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "webdav/PropfindReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dornaset;
  using namespace dornaset::fuzz;
  // The paths the upload asks about: the spool root and an hour folder.
  static const std::string kPaths[] = {"/SPOOL/", "/SPOOL/agent/data/20260101_09/", "/SPOOL/a b%/"};
  for (const std::string& path : kPaths) {
    KeyValueMap properties;
    std::string why;
    if (ReadPropfindReply(AsText(data, size), path, properties, why)) {
      if (properties.size() != 5 || !why.empty()) Fault("a read reply lacks its five properties");
    } else if (why.empty() || !properties.empty()) {
      Fault("a refused reply gives no reason");
    }
  }
  return 0;
}
