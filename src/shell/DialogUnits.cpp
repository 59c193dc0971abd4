#include "shell/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace dornaset {

namespace {

// value * numerator / denominator, rounded half away from zero.
int Scale(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

QSize DialogBaseUnits(const QFontMetrics& metrics) {
  // Half of the width per letter pair, rounded: the average over all 52
  // letters, not the widest or the font's nominal average.
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return QSize((letters / 26 + 1) / 2, metrics.height());
}

QRect DialogUnitsToPixels(const QRect& units, const QSize& base) {
  return QRect(Scale(units.x(), base.width(), 4), Scale(units.y(), base.height(), 8),
               Scale(units.width(), base.width(), 4), Scale(units.height(), base.height(), 8));
}

}  // namespace dornaset
