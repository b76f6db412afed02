#include "gui/components/sparkline.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "gui/theme/color.h"

namespace app::gui {

Sparkline::Sparkline(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

template <typename Range>
void Sparkline::keepTail(const Range& samples) {
  std::size_t keep = std::min(samples.size(), kTailCap);
  tail_.assign(samples.end() - static_cast<std::ptrdiff_t>(keep), samples.end());
  update();
}

void Sparkline::setSamples(const std::deque<Sample>& samples) { keepTail(samples); }
void Sparkline::setSamples(std::span<const Sample> samples) { keepTail(samples); }

void Sparkline::setColor(present::Paint color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void Sparkline::setMulticolor(bool multicolor) {
  if (multicolor == multicolor_) return;
  multicolor_ = multicolor;
  update();
}

std::vector<present::shell::SparkBar> Sparkline::bars() const {
  return present::shell::sparklineBars(std::span<const Sample>(tail_), width(), height());
}

void Sparkline::paintEvent(QPaintEvent*) {
  auto bars = this->bars();
  if (bars.empty()) return;
  auto rects = present::shell::sparklineRects(bars, width(), height());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto& r = rects[i];
    // Every bar shares the same fraction of a pixel: snapping keeps edges sharp.
    QRectF box(std::round(r.x), r.y, r.width, r.height);
    double radius = std::min(r.width, r.height) / 2;
    painter.setBrush(color(present::shell::barPaint(bars[i], color_, multicolor_)));
    painter.drawRoundedRect(box, radius, radius);
  }
}

}  // namespace app::gui
