#include "shell/CQtShellPlatform.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "coordinator/Messages.h"

namespace dornaset {

QString CQtShellPlatform::ExecutableFolder() { return QCoreApplication::applicationDirPath(); }

QString CQtShellPlatform::InitialFolder() {
#ifdef Q_OS_WIN
  return QStringLiteral("C:\\");
#else
  return QStringLiteral("/");
#endif
}

QString CQtShellPlatform::ChooseFolder(QWidget* owner, const QString& title, bool newStyle) {
  // Qt's own prompt, never the desktop's: it speaks the program's language
  // (Qt's Japanese translation), where a desktop's prompt would speak the
  // session's.
  QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
  // A read-only model takes away the button for making a folder: only the
  // output prompt offers one.
  if (!newStyle) options |= QFileDialog::ReadOnly;
  return QFileDialog::getExistingDirectory(owner, title, InitialFolder(), options);
}

void CQtShellPlatform::ShowError(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(messages::kErrorCaption), text, QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace dornaset
