#pragma once

#include <QApplication>

namespace dornaset {

/// The program: runs the operator's window modally and ends when it closes.
class CDornasetApp : public QApplication {
 public:
  CDornasetApp(int& argc, char** argv);

  /// Shows the window until the operator closes it. Always false: the
  /// program ends with the window.
  bool InitInstance();
};

}  // namespace dornaset
