#include "common/LocalTime.h"
#include "os/Os.h"
#include "shell/CDornasetApp.h"
#include "webdav/CurlGlobal.h"

int main(int argc, char** argv) {
  // First of all, before any thread: no temporary file may outlive a signal,
  // and a file-size limit must fail a write instead of ending the process.
  dornaset::os::InstallSignalCleanup();
  dornaset::NameTheDefaultZone();
  // Before the window and any request; torn down after the window is gone.
  const dornaset::CurlGlobal curl;
  dornaset::CDornasetApp app(argc, argv);
  app.InitInstance();
  return 0;
}
