/*
 * Draws the focus ring as an antialiased rounded outline; the overload without a colour passes the
 * accent to the other.
 */
#include "gui/components/focus_ring.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "gui/theme/color.h"

namespace app::gui {

bool showsFocusRing(const QWidget* widget) { return widget->hasFocus(); }

void paintFocusRing(QPainter& painter, const QRectF& outline, double radius) {
  paintFocusRing(painter, outline, radius, color(present::Token::accent));
}

void paintFocusRing(QPainter& painter, const QRectF& outline, double radius, const QColor& ring) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ring, kFocusRingWidth));
  painter.setBrush(Qt::NoBrush);
  // The pen straddles its path, so the path moves in by half the pen: an outline from 0 to 40 is
  // stroked along 1 and 39, covering 0 to 2 and 38 to 40.
  const double inset = kFocusRingWidth / 2;
  const QRectF line = outline.adjusted(inset, inset, -inset, -inset);
  const double r = std::max(0.0, radius - inset);
  painter.drawRoundedRect(line, r, r);
  painter.restore();
}

}  // namespace app::gui
