#include "shell/CDornasetApp.h"

#include "shell/CDornasetDlg.h"
#include "shell/CQtShellPlatform.h"

namespace dornaset {

CDornasetApp::CDornasetApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Dornaset"));
}

bool CDornasetApp::InitInstance() {
  CQtShellPlatform platform;
  CDornasetDlg dialog(platform);
  dialog.exec();
  return false;
}

}  // namespace dornaset
