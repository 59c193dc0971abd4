#include "common/LocalTime.h"
#include "os/Os.h"
#include "shell/CDornasetApp.h"

int main(int argc, char** argv) {
  // First of all, before any thread: no temporary file may outlive a signal,
  // and a file-size limit must fail a write instead of ending the process.
  dornaset::os::InstallSignalCleanup();
  dornaset::NameTheDefaultZone();
  dornaset::CDornasetApp app(argc, argv);
  app.InitInstance();
  return 0;
}
