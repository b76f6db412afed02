/*
 * Fills the widget's whole rectangle, rounded and without an outline, in its current paint.
 */
#include "gui/components/tinted_box.h"

#include <QPainter>

#include "gui/theme/color.h"

namespace app::gui {

TintedBox::TintedBox(present::Paint fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

void TintedBox::setFill(present::Paint fill) {
  if (fill == fill_) return;
  fill_ = fill;
  update();
}

void TintedBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The paint becomes a colour at each repaint, so fill_ holds the palette value, not a fixed
  // colour.
  painter.setBrush(color(fill_));
  painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace app::gui
