#include "gui/overlay/pulsing_dot.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "core/present/shell/breathing.h"
#include "core/present/tokens.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

// The dot as it was drawn before steps were kept as images: an antialiased
// circle at the step's opacity and scale, straight onto the background.
QImage drawnDirectly(ConnectionState state, int64_t at, QSize size, qreal dpr, const QColor& background) {
  QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(background);
  const auto pulse = present::shell::steppedPulse(state, at);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setOpacity(pulse.look.opacity);
  painter.setBrush(color(present::stateToken(state)));
  const double d = 9 * pulse.look.scale;
  painter.drawEllipse(QPointF(size.width() / 2.0, size.height() / 2.0), d / 2, d / 2);
  return image;
}

int largestDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 255;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                        std::abs(p.blue() - q.blue())});
    }
  }
  return worst;
}

// Every step of a breath, in each state's colour, at 1× and 2×, looks as
// the circle drawn straight onto the card, and a new state brings its own
// colour at once (the kept images are the old state's).
TEST(PulsingDot, EachStepLooksAsTheCircleDrawnDirectly) {
  const QColor card(28, 28, 34);
  int64_t now = 0;
  PulsingDot dot(9, [&] { return now; });
  for (qreal dpr : {1.0, 2.0}) {
    for (ConnectionState state : {ConnectionState::healthy, ConnectionState::incident, ConnectionState::degraded}) {
      dot.setState(state);
      for (now = 0; now < 3200; now += 40) {
        SCOPED_TRACE(::testing::Message() << "dpr " << dpr << " state " << int(state) << " at " << now);
        const QImage shown = app::gui::testing::render(dot, QSize(9, 9), dpr, card);
        ASSERT_LE(largestDifference(shown, drawnDirectly(state, now, QSize(9, 9), dpr, card)), 2);
      }
    }
  }
}

}  // namespace
}  // namespace app::gui
