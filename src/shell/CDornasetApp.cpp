#include "shell/CDornasetApp.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <iostream>

#include "shell/CDornasetDlg.h"
#include "shell/CQtShellPlatform.h"
#include "shell/Resources.h"

namespace dornaset {

namespace {

constexpr char kQtTranslation[] = "qtbase_ja";

}  // namespace

CDornasetApp::CDornasetApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Dornaset"));
  // The window manager matches the window to dornaset.desktop by this name.
  setDesktopFileName(QStringLiteral("dornaset"));
  setWindowIcon(ApplicationIcon());

  // Every text of the window is Japanese; Qt's own texts must be too, or a
  // prompt says "Look in:" and "Cancel" beside "Linux情報のフォルダを選択ください".
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(this);
  if (translator->load(QString::fromLatin1(kQtTranslation), folder) && installTranslator(translator)) {
    qtTranslator_ = translator;
  } else {
    delete translator;
    std::cerr << "dornaset: Qt's Japanese translation " << kQtTranslation << ".qm is not in "
              << folder.toLocal8Bit().constData() << " (package qt6-translations-l10n); Qt's own texts stay English"
              << std::endl;
  }
}

bool CDornasetApp::InitInstance() {
  CQtShellPlatform platform;
  CDornasetDlg dialog(platform);
  dialog.exec();
  return false;
}

}  // namespace dornaset
