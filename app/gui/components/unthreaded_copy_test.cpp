#include "gui/components/unthreaded_copy.h"

#include <gtest/gtest.h>

#include <QImage>

namespace app::gui {
namespace {

// The picture drawn band by band is the picture drawn at once, seams and
// corners included, at each pixel ratio and for short and tall shapes.
TEST(DrawnUnthreaded, SameAsDrawnAtOnce) {
  struct Case {
    QSize size;
    qreal dpr, radius;
  };
  const Case cases[] = {{{268, 301}, 1, 14}, {{268, 301}, 2, 14}, {{210, 40}, 1, 12},
                        {{120, 9}, 1.5, 4}, {{60, 3}, 1, 8}};
  for (const Case& c : cases) {
    const QRectF area(QPointF(0, 0), QSizeF(c.size));
    const auto draw = [&](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(30, 60, 90, 200));
      p.drawRoundedRect(area, c.radius, c.radius);
      p.setPen(QPen(QColor(250, 250, 250, 90), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), c.radius - 0.5, c.radius - 0.5);
    };
    QPixmap once(c.size * c.dpr);
    once.setDevicePixelRatio(c.dpr);
    once.fill(Qt::transparent);
    {
      QPainter p(&once);
      draw(p);
    }
    const QPixmap banded = drawnUnthreaded(c.size, c.dpr, c.radius, draw);
    EXPECT_EQ(banded.devicePixelRatio(), c.dpr);
    EXPECT_EQ(banded.toImage(), once.toImage()) << c.size.width() << "x" << c.size.height() << " @" << c.dpr;
  }
}

}  // namespace
}  // namespace app::gui
