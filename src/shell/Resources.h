#pragma once

#include <QIcon>

namespace dornaset {

/// The program's icon (data/dornaset.svg, compiled into the shell library).
/// Null when Qt cannot draw SVG (no SVG image plug-in installed).
QIcon ApplicationIcon();

}  // namespace dornaset
