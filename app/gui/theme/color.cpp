/*
 * Turns tokens and paints into QColor through the Rgba overload.
 */
#include "gui/theme/color.h"

#include <algorithm>
#include <cmath>

namespace app::gui {

QColor color(present::Rgba c) {
  // NaN would pass through clamp, so non-finite opacity becomes opaque.
  double a = std::clamp(std::isfinite(c.a) ? c.a : 1.0, 0.0, 1.0);
  return QColor(c.r, c.g, c.b, static_cast<int>(std::lround(a * 255)));
}

QColor color(present::Token t) { return color(present::rgba(t)); }

QColor color(present::Paint p) { return color(present::rgba(p)); }

}  // namespace app::gui
