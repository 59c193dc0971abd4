#include "coordinator/CTransferCoordinator.h"

namespace dornaset {

// Stand-in until the WebDAV client arrives: a local job fills the progress
// bar; a job with a configuration cannot deliver yet and says so.
bool CTransferCoordinator::Upload() {
  if (ConfigMissing()) {
    SendProgress(100, 100);
    return true;
  }
  Notify("upload is not available in this build", EmptyMap());
  return false;
}

}  // namespace dornaset
