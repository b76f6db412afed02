/*
 * Keeps the hourly points and asks the report rules for bars each time it is painted or queried,
 * so they follow the current size without a cache to refresh.
 */
#include "gui/report/trend_bars.h"

#include <QPainter>
#include <cmath>

#include "gui/theme/color.h"

namespace app::gui {

namespace report = present::report;

TrendBars::TrendBars(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(report::kTrendHeight));
}

void TrendBars::setPoints(std::vector<NetworkReport::HourPoint> points) {
  // The panel refills itself on each loading change, even with the same trend; equal points need
  // no repaint.
  if (points == points_) return;
  points_ = std::move(points);
  update();
}

std::vector<report::Bar> TrendBars::bars() const {
  return report::trendBars(points_, width(), height());
}

QSize TrendBars::sizeHint() const { return QSize(200, static_cast<int>(report::kTrendHeight)); }

void TrendBars::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const report::Bar& bar : bars()) {
    // A bar with a NaN or infinite value has no drawable rectangle and is left out.
    if (!std::isfinite(bar.x) || !std::isfinite(bar.y) || !std::isfinite(bar.width) ||
        !std::isfinite(bar.height))
      continue;
    painter.setBrush(color(bar.fill));
    painter.drawRoundedRect(QRectF(bar.x, bar.y, bar.width, bar.height), report::kBarCornerRadius,
                            report::kBarCornerRadius);
  }
}

}  // namespace app::gui
