#include "gui/components/sparkline.h"

#include <QPaintEvent>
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
  repaintChangedBars();
}

std::vector<Sparkline::DrawnBar> Sparkline::look() const {
  const auto bars = this->bars();
  const auto rects = present::shell::sparklineRects(bars, width(), height());
  std::vector<DrawnBar> out;
  out.reserve(bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i)
    out.push_back({rects[i], color(present::shell::barPaint(bars[i], color_, multicolor_))});
  return out;
}

QRect Sparkline::slot(const present::shell::BarRect& r) const {
  // The bar's box as painted (its left edge snapped) and a pixel either
  // side for the antialiased edge; the full height, as a bar's height
  // changes. Neighbouring slots do not overlap: bars are 3 apart.
  return QRect(int(std::round(r.x)) - 1, 0, int(std::ceil(r.width)) + 2, height());
}

void Sparkline::repaintChangedBars() {
  const auto now = look();
  if (now.size() != drawn_.size()) {
    update();  // the row moves as a whole
    return;
  }
  // Neighbouring changed bars are asked for as one rectangle, the pixel
  // between their slots included: each rectangle of the region is painted
  // and sent to the X server on its own, and a scrolling varied chart
  // changes every bar (21 images of 10 pixels' width for the overlay's
  // strip, against one).
  QRegion dirty;
  QRect run;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] == drawn_[i]) {
      dirty += run;
      run = QRect();
    } else {
      run |= slot(now[i].rect) | slot(drawn_[i].rect);
    }
  }
  dirty += run;
  if (!dirty.isEmpty()) update(dirty);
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

void Sparkline::paintEvent(QPaintEvent* event) {
  // Whatever the region, every bar in it is painted as it looks now, and
  // Qt paints every dirty part of the window in one pass: what was painted
  // is the look.
  drawn_ = look();
  if (drawn_.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRegion& region = event->region();
  for (const DrawnBar& bar : drawn_) {
    const auto& r = bar.rect;
    if (!region.intersects(slot(r))) continue;
    // Every bar shares the same fraction of a pixel: snapping keeps edges sharp.
    QRectF box(std::round(r.x), r.y, r.width, r.height);
    double radius = std::min(r.width, r.height) / 2;
    painter.setBrush(bar.color);
    painter.drawRoundedRect(box, radius, radius);
  }
}

}  // namespace app::gui
