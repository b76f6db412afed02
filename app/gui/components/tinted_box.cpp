#include "gui/components/tinted_box.h"

#include <QPaintEvent>
#include <QPainter>

#include "gui/components/unthreaded_copy.h"

#include "gui/theme/color.h"

namespace app::gui {

TintedBox::TintedBox(present::Paint fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

void TintedBox::setFill(present::Paint fill) {
  if (fill == fill_) return;
  fill_ = fill;
  picture_ = QPixmap();
  update();
}

void TintedBox::resizeEvent(QResizeEvent* event) {
  picture_ = QPixmap();
  QWidget::resizeEvent(event);
}

// Drawn once and copied: the text inside repaints the box beneath it.
void TintedBox::paintEvent(QPaintEvent* event) {
  const qreal dpr = devicePixelRatioF();
  if (picture_.isNull() || picture_.size() != size() * dpr) {
    const QColor fill = color(fill_);
    const QRectF area(rect());
    picture_ = drawnUnthreaded(size(), dpr, radius_, [&](QPainter& box) {
      box.setRenderHint(QPainter::Antialiasing);
      box.setPen(Qt::NoPen);
      box.setBrush(fill);
      box.drawRoundedRect(area, radius_, radius_);
    });
  }
  QPainter painter(this);
  copyUnthreaded(painter, event->region(), picture_);
}

}  // namespace app::gui
