/*
 * Paints one line of text centred on a capsule and sizes itself to that text plus padding, so a
 * layout gives it exactly the room it needs.
 */
#include "gui/components/capsule_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "gui/theme/font.h"

namespace app::gui {

CapsuleLabel::CapsuleLabel(double px, int padH, int padV, QWidget* parent)
    : QWidget(parent), padH_(padH), padV_(padV) {
  setFont(gui::pixelFont(px, Weight::bold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The size hint depends on the text, so the layout must be told; a colour change needs only a
  // repaint.
  updateGeometry();
  update();
}

void CapsuleLabel::setColors(const QColor& text, const QColor& background) {
  if (text == textColor_ && background == background_) return;
  textColor_ = text;
  background_ = background;
  update();
}

QSize CapsuleLabel::sizeHint() const {
  QFontMetricsF metrics(font());
  // Rounded up so that a fractional width is not cut: 30.2 with padding 6 gives 43.
  return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 2 * padH_,
               static_cast<int>(std::ceil(metrics.height())) + 2 * padV_);
}

void CapsuleLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QRectF box = rect();
  // Half the height turns both ends into semicircles.
  double radius = box.height() / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(background_);
  painter.drawRoundedRect(box, radius, radius);
  painter.setPen(textColor_);
  painter.setFont(font());
  painter.drawText(box, Qt::AlignCenter, text_);
}

}  // namespace app::gui
