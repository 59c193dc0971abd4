#include <curl/curl.h>

#include "shell/CDornasetApp.h"

int main(int argc, char** argv) {
  // libcurl's global state is set up once, before any window or request.
  curl_global_init(CURL_GLOBAL_ALL);
  int result = 0;
  {
    dornaset::CDornasetApp app(argc, argv);
    app.InitInstance();
  }
  curl_global_cleanup();
  return result;
}
