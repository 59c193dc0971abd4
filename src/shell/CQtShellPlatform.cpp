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
  QFileDialog dialog(owner, title, InitialFolder());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(options);
  // Folder names only, as a folder browser shows them: the detail columns
  // would show dates in the session's language.
  dialog.setViewMode(QFileDialog::List);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

void CQtShellPlatform::ShowError(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(messages::kErrorCaption), text, QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace dornaset
