#pragma once

#include <QString>

class QWidget;

namespace dornaset {

/// What the dialog asks of the desktop: where the program lives, a folder
/// prompt and an error box. Tests answer these without a person at the screen.
class CShellPlatform {
 public:
  virtual ~CShellPlatform() = default;

  /// The folder of the running executable; Config.ini is looked up there.
  virtual QString ExecutableFolder() = 0;

  /// Asks for an existing folder, modal to `owner`. `newStyle` offers a
  /// button for making a folder. Empty text when the user cancels.
  virtual QString ChooseFolder(QWidget* owner, const QString& title, bool newStyle) = 0;

  /// An error box with the caption "エラーが発生" and an OK button, modal to `owner`.
  virtual void ShowError(QWidget* owner, const QString& text) = 0;
};

}  // namespace dornaset
