/*
 * Paints a blurred, tinted copy of the target's shape on its parent. refresh() renders the target
 * and keeps its alpha; frame() reads the clock, takes or makes the blur for the current radius,
 * colours it into halo_ and asks the parent to repaint; eventFilter() then draws halo_ during the
 * parent's paint event. Activation, show and hide go through sync(), which sets the timer and
 * refreshes.
 */
#include "gui/components/breathing_glow.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace app::gui {

namespace {

// Room kept around the widget for the halo. The widest blur's faint tail
// reaches further, but by then the halo's opacity is near 0.
constexpr int kMargin = 16;

// One box pass over the alpha channel, along rows or columns.
void boxPass(std::vector<float>& alpha, int w, int h, int radius, bool rows) {
  std::vector<float> out(alpha.size());
  int lines = rows ? h : w, length = rows ? w : h;
  auto at = [&](int line, int i) -> float& {
    return rows ? alpha[line * w + i] : alpha[i * w + line];
  };
  auto put = [&](int line, int i) -> float& { return rows ? out[line * w + i] : out[i * w + line]; };
  float scale = 1.0f / static_cast<float>(2 * radius + 1);
  for (int line = 0; line < lines; ++line) {
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
      if (i >= 0 && i < length) sum += at(line, i);
    for (int i = 0; i < length; ++i) {
      put(line, i) = sum * scale;
      int enter = i + radius + 1, leave = i - radius;
      if (enter < length) sum += at(line, enter);
      if (leave >= 0) sum -= at(line, leave);
    }
  }
  alpha.swap(out);
}

// The alpha channel of `source`, 0 to 1.
std::vector<float> alphaOf(const QImage& source) {
  int w = source.width(), h = source.height();
  std::vector<float> alpha(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // Reading pixels as QRgb needs a 32-bit format, which refresh() provides.
    const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < w; ++x) alpha[y * w + x] = qAlpha(line[x]) / 255.0f;
  }
  return alpha;
}

// `alpha` blurred by `radius` device pixels: three box passes each way,
// close to a Gaussian whose deviation is the radius, as the platform's
// shadows use.
std::vector<float> blurred(std::vector<float> alpha, int w, int h, int radius) {
  if (radius > 0)
    for (int pass = 0; pass < 3; ++pass) {
      boxPass(alpha, w, h, radius, true);
      boxPass(alpha, w, h, radius, false);
    }
  return alpha;
}

// The blurred silhouette in `color` at `opacity`.
QImage haloOf(const std::vector<float>& alpha, int w, int h, qreal dpr, const QColor& color,
              double opacity) {
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  float strength = static_cast<float>(opacity * color.alphaF());
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The running sums can drift a little below 0 through rounding, hence the clamp.
      float a = std::clamp(alpha[y * w + x] * strength, 0.0f, 1.0f);
      // The format is premultiplied, so each channel is scaled by the final alpha. At alpha 0.1125
      // a green of 209 is stored as 24 and the alpha as 29.
      line[x] = qRgba(static_cast<int>(color.red() * a + 0.5f), static_cast<int>(color.green() * a + 0.5f),
                      static_cast<int>(color.blue() * a + 0.5f), static_cast<int>(a * 255 + 0.5f));
    }
  }
  out.setDevicePixelRatio(dpr);
  return out;
}

}  // namespace

BreathingGlow::BreathingGlow(QWidget* target, AnimationClock clock)
    : QObject(target), target_(target), clock_(std::move(clock)) {
  timer_.setInterval(present::shell::GlowTiming::frameMs);
  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, &BreathingGlow::frame);
  target->installEventFilter(this);
  watchParent();
}

void BreathingGlow::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  // The colour does not affect the silhouette or its blurs, so a new frame is enough.
  if (active_) frame();
}

void BreathingGlow::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  sync();
}

void BreathingGlow::setClock(AnimationClock clock) {
  clock_ = std::move(clock);
  if (active_) frame();
}

QRect BreathingGlow::haloRect() const {
  return target_->geometry().adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

void BreathingGlow::refresh() {
  // Rendering the target delivers its pending move and resize events,
  // which would ask for another refresh.
  if (!target_ || refreshing_) return;
  refreshing_ = true;
  // The blurs derive from the silhouette, so both are dropped together.
  silhouette_.clear();
  blurred_.clear();
  if (active_) {
    dpr_ = target_->devicePixelRatioF();
    // Sized in device pixels: a 20 by 20 target gives 52 by 52 at ratio 1 and 104 by 104 at ratio
    // 2.
    QImage image(QSize(target_->width() + 2 * kMargin, target_->height() + 2 * kMargin) * dpr_,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr_);
    image.fill(Qt::transparent);
    // Without the window background flag, what the widget leaves unpainted stays transparent, and
    // the halo follows the drawn shape instead of the rectangle.
    target_->render(&image, QPoint(kMargin, kMargin), QRegion(), QWidget::DrawChildren);
    silhouette_ = alphaOf(image);
    silhouetteWidth_ = image.width();
    silhouetteHeight_ = image.height();
  }
  refreshing_ = false;
  frame();
}

void BreathingGlow::frame() {
  if (!target_) return;
  // Taken before halo_ is replaced: when the glow is switched off the new halo is null, yet the
  // parent must still repaint the area to erase the old one.
  QRect before = halo_.isNull() ? QRect() : haloRect();
  if (!active_ || silhouette_.empty()) {
    halo_ = QImage();
    look_ = {};
  } else {
    look_ = present::shell::glowLook(clock_());
    // Rounding to whole device pixels lets frames share cached blurs. A radius of 3.5 becomes 4 at
    // ratio 1 and 7 at ratio 2.
    const int radius = static_cast<int>(std::lround(look_.radius * dpr_));
    auto it = blurred_.find(radius);
    if (it == blurred_.end()) {
      it = blurred_.emplace(radius, blurred(silhouette_, silhouetteWidth_, silhouetteHeight_,
                                            radius)).first;
    }
    halo_ = haloOf(it->second, silhouetteWidth_, silhouetteHeight_, dpr_, color_, look_.opacity);
  }
  if (parent_) parent_->update(before.united(halo_.isNull() ? QRect() : haloRect()));
}

void BreathingGlow::sync() {
  if (!target_) return;
  if (active_ && target_->isVisible())
    timer_.start();
  else
    timer_.stop();
  // Runs after stopping too, since an inactive refresh is what clears the halo.
  refresh();
}

void BreathingGlow::watchParent() {
  if (parent_) parent_->removeEventFilter(this);
  // A target without a parent leaves this null, and no halo is drawn.
  parent_ = target_ ? target_->parentWidget() : nullptr;
  if (parent_) parent_->installEventFilter(this);
}

bool BreathingGlow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide: sync(); break;
      case QEvent::Resize:
      case QEvent::Move:
        if (active_) refresh();
        break;
      case QEvent::ParentChange:
        watchParent();
        break;
      default: break;
    }
  } else if (watched == parent_ && event->type() == QEvent::Paint && !halo_.isNull() &&
             target_->isVisible()) {
    // Behind the target: the parent paints before its children.
    QPainter painter(parent_);
    // The image carries its pixel ratio, so it is placed in logical coordinates: a target at (20,
    // 20) has its halo at (4, 4).
    painter.drawImage(target_->pos() - QPoint(kMargin, kMargin), halo_);
  }
  // The event is passed on, so the parent's own painting follows and lies over the halo.
  return QObject::eventFilter(watched, event);
}

}  // namespace app::gui
