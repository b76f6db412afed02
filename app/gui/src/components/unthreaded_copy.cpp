#include "components/unthreaded_copy.h"

#include <algorithm>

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

}  // namespace app::gui
