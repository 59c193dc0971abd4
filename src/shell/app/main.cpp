#include "common/LocalTime.h"
#include "shell/CDornasetApp.h"
#include "webdav/CurlGlobal.h"

int main(int argc, char** argv) {
  dornaset::NameTheDefaultZone();
  // Before the window and any request; torn down after the window is gone.
  const dornaset::CurlGlobal curl;
  dornaset::CDornasetApp app(argc, argv);
  app.InitInstance();
  return 0;
}
