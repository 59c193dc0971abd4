#include "cli/DecodeJson.h"

#include <ostream>

namespace dornaset {

bool DecodeToJson(const boost::filesystem::path& file, std::ostream& /*out*/, std::ostream& err) {
  err << "dornaset-cli: decode is not available in this build: " << file.string() << '\n';
  return false;
}

}  // namespace dornaset
