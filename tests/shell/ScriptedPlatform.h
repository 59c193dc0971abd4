#pragma once

#include <QStringList>

#include "coordinator/Messages.h"
#include "shell/CShellPlatform.h"

namespace dornaset::test {

/// Answers the dialog's prompts from a script and writes down every request,
/// in order, as "exe", "choose|<title>|<0 or 1>" and "error|<text>".
class ScriptedPlatform final : public CShellPlatform {
 public:
  QString executableFolder;
  QStringList answers;  // taken in turn by ChooseFolder; none left means cancelled
  QStringList calls;

  QString ExecutableFolder() override {
    calls << QStringLiteral("exe");
    return executableFolder;
  }
  QString ChooseFolder(QWidget*, const QString& title, bool newStyle) override {
    calls << QStringLiteral("choose|%1|%2").arg(title).arg(newStyle ? 1 : 0);
    return answers.isEmpty() ? QString() : answers.takeFirst();
  }
  void ShowError(QWidget*, const QString& text) override { calls << QStringLiteral("error|") + text; }

  static QString ChooseLinux() {
    return QStringLiteral("choose|%1|0").arg(QString::fromUtf8(messages::kChooseLinuxFolder));
  }
  static QString ChooseOutput() {
    return QStringLiteral("choose|%1|1").arg(QString::fromUtf8(messages::kChooseOutputFolder));
  }
  static QString Error(const char* text) { return QStringLiteral("error|") + QString::fromUtf8(text); }
};

}  // namespace dornaset::test
