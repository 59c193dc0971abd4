#pragma once

#include <QRect>
#include <QSize>

class QFontMetrics;

namespace dornaset {

/// The pixel size of one base unit of the dialog font: the average width of
/// the Latin letters and the character height. A dialog unit is a quarter of
/// the width and an eighth of the height, so a layout given in dialog units
/// grows with the font.
QSize DialogBaseUnits(const QFontMetrics& metrics);

/// `units` (dialog units) in pixels for the given base units, each value
/// rounded to the nearest pixel.
QRect DialogUnitsToPixels(const QRect& units, const QSize& base);

}  // namespace dornaset
