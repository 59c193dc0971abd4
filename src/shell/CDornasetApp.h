#pragma once

#include <QApplication>

class QTranslator;

namespace dornaset {

/// The program: runs the operator's window modally and ends when it closes.
/// It speaks Japanese whatever the session's language: Qt's own texts (the
/// folder prompts, the standard buttons of the boxes) come from Qt's Japanese
/// translation, like every text of the window.
class CDornasetApp : public QApplication {
 public:
  CDornasetApp(int& argc, char** argv);

  /// Shows the window until the operator closes it. Always false: the
  /// program ends with the window.
  bool InitInstance();

  /// Whether Qt's Japanese translation was found and installed.
  bool QtTranslated() const { return qtTranslator_ != nullptr; }

 private:
  QTranslator* qtTranslator_ = nullptr;  // owned by the application through Qt's parent chain
};

}  // namespace dornaset
