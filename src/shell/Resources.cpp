#include "shell/Resources.h"

#include <QString>

// Resources compiled into a static library are registered by hand: nothing
// else would pull their object file into the program. The call must stand
// outside any namespace.
static void RegisterShellResources() { Q_INIT_RESOURCE(dornaset); }

namespace dornaset {

QIcon ApplicationIcon() {
  static const bool registered = (RegisterShellResources(), true);
  (void)registered;
  return QIcon(QStringLiteral(":/dornaset/dornaset.svg"));
}

}  // namespace dornaset
