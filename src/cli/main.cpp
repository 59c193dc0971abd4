#include <iostream>

#include "cli/Cli.h"
#include "webdav/CurlGlobal.h"

int main(int argc, char** argv) {
  const dornaset::CurlGlobal curl;
  return dornaset::RunCli(argc, argv, std::cout, std::cerr);
}
