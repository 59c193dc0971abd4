#pragma once

#include "shell/CShellPlatform.h"

namespace dornaset {

/// The desktop as Qt offers it: the application's folder, the folder
/// dialog and a warning box.
class CQtShellPlatform final : public CShellPlatform {
 public:
  QString ExecutableFolder() override;
  QString ChooseFolder(QWidget* owner, const QString& title, bool newStyle) override;
  void ShowError(QWidget* owner, const QString& text) override;

  /// Where both folder prompts open: the root of the system drive.
  static QString InitialFolder();
};

}  // namespace dornaset
