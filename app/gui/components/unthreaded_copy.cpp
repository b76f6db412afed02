#include "gui/components/unthreaded_copy.h"

#include <algorithm>
#include <cmath>

namespace app::gui {

void copyUnthreaded(QPainter& painter, const QRegion& dirty, const QPixmap& picture) {
  const qreal dpr = picture.devicePixelRatio();
  const int bandRows = std::max(1, int(kUnthreadedRows / dpr));
  // Each part apart: a chart and a figure far apart are two parts, not the
  // rectangle around both.
  for (const QRect& part : dirty) {
    for (int top = part.top(); top <= part.bottom(); top += bandRows) {
      const QRect band(part.left(), top, part.width(), std::min(bandRows, part.bottom() - top + 1));
      painter.drawPixmap(QRectF(band), picture,
                         QRectF(QPointF(band.topLeft()) * dpr, QSizeF(band.size()) * dpr));
    }
  }
}

QPixmap drawnUnthreaded(QSize size, qreal dpr, qreal cornerRadius,
                        const std::function<void(QPainter&)>& draw) {
  QPixmap picture(size * dpr);
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  // A row of a corner has up to about twenty spans, a straight row two or
  // three: four rows a band at the corners, twenty-four between them.
  const int deviceRows = picture.height();
  const int cornerRows = int(std::ceil((cornerRadius + 2) * dpr));
  for (int top = 0; top < deviceRows;) {
    const bool corner = top < cornerRows || top >= deviceRows - cornerRows;
    int rows = std::min(corner ? 4 : 24, deviceRows - top);
    if (!corner) rows = std::min(rows, deviceRows - cornerRows - top);
    painter.save();
    painter.setClipRect(QRectF(0, top / dpr, size.width(), rows / dpr));
    draw(painter);
    painter.restore();
    top += rows;
  }
  return picture;
}

}  // namespace app::gui
