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

// The few texts of Qt's file prompt that its Japanese translation lacks: the
// kind of an entry, shown in the prompt's detail view.
class MissingQtTexts final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    if (qstrcmp(source, "Folder") == 0) return QString::fromUtf8("フォルダ");
    if (qstrcmp(source, "Drive") == 0) return QString::fromUtf8("ドライブ");
    if (qstrcmp(source, "Unknown") == 0) return QString::fromUtf8("不明");
    return {};
  }
};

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
    installTranslator(new MissingQtTexts(this));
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
