/*
 * Builds the Logs window's fonts and turns colours into style-sheet text; both font functions go
 * through sized().
 */
#include "gui/logs/logs_style.h"

#include "gui/theme/color.h"

namespace app::gui {
namespace {

// setPixelSize() takes whole numbers, so 12 is set as pixels, while 11.5 becomes 11.5 × 72 / 96 =
// 8.625 points.
QFont sized(const QString& family, double px, QFont::Weight weight) {
  QFont f(family);
  // Fractional sizes go through points at 96 dots per inch (px × 72/96).
  if (px == static_cast<int>(px)) f.setPixelSize(static_cast<int>(px));
  else f.setPointSizeF(px * 72.0 / 96.0);
  f.setWeight(weight);
  return f;
}

}  // namespace

QFont logsFont(double px, QFont::Weight weight) {
  return sized(QStringLiteral("DejaVu Sans"), px, weight);
}

QFont monoFont(double px) {
  QFont f = sized(QStringLiteral("DejaVu Sans Mono"), px, QFont::Normal);
  f.setStyleHint(QFont::Monospace);
  return f;
}

QString css(const QColor& c) {
  // Alpha is written as 0 to 255, like the other three.
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString css(present::Token t) { return css(color(t)); }

}  // namespace app::gui
