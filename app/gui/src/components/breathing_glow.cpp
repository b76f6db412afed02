/*
 * Draws a soft halo around a target widget by painting on the target's parent. Each refresh reads
 * the clock, takes a radius and opacity from glowLook, renders the target into an image, blurs its
 * alpha and tints the result into halo_. The parent is then asked to repaint, and the event filter
 * draws the stored halo during that paint event. A timer repeats this while the glow is active and
 * the target visible; the same filter follows the target's show, hide, move, resize and change of
 * parent.
 */
#include "components/breathing_glow.h"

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
      // Sliding the running sum by one sample keeps the cost per pixel independent of the radius.
      // The sample that leaves must still hold its unblurred value, hence the separate `out`.
      int enter = i + radius + 1, leave = i - radius;
      if (enter < length) sum += at(line, enter);
      if (leave >= 0) sum -= at(line, leave);
    }
  }
  alpha.swap(out);
}

// The silhouette of `source` blurred by `radius` device pixels (three box
// passes: close to a Gaussian whose deviation is the radius, as the
// platform's shadows use), in `color` at `opacity`.
QImage haloOf(const QImage& source, int radius, const QColor& color, double opacity) {
  int w = source.width(), h = source.height();
  std::vector<float> alpha(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    for (int x = 0; x < w; ++x) alpha[y * w + x] = qAlpha(line[x]) / 255.0f;
  }
  int box = radius;
  if (box > 0)
    for (int pass = 0; pass < 3; ++pass) {
      boxPass(alpha, w, h, box, true);
      boxPass(alpha, w, h, box, false);
    }
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  float strength = static_cast<float>(opacity * color.alphaF());
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      float a = std::clamp(alpha[y * w + x] * strength, 0.0f, 1.0f);
      // The format is premultiplied, so each colour channel is scaled by the alpha too: red 200 at
      // a = 0.5 is stored as 100 with alpha 128.
      line[x] = qRgba(static_cast<int>(color.red() * a + 0.5f), static_cast<int>(color.green() * a + 0.5f),
                      static_cast<int>(color.blue() * a + 0.5f), static_cast<int>(a * 255 + 0.5f));
    }
  }
  out.setDevicePixelRatio(source.devicePixelRatio());
  return out;
}

}  // namespace

BreathingGlow::BreathingGlow(QWidget* target, AnimationClock clock)
    : QObject(target), target_(target), clock_(std::move(clock)) {
  timer_.setInterval(present::shell::GlowTiming::frameMs);
  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, &BreathingGlow::refresh);
  target->installEventFilter(this);
  watchParent();
}

void BreathingGlow::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  if (active_) refresh();
}

void BreathingGlow::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  sync();
}

void BreathingGlow::setClock(AnimationClock clock) {
  clock_ = std::move(clock);
  if (active_) refresh();
}

QRect BreathingGlow::haloRect() const {
  return target_->geometry().adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

void BreathingGlow::refresh() {
  // Rendering the target delivers its pending move and resize events,
  // which would ask for another refresh.
  if (!target_ || refreshing_) return;
  refreshing_ = true;
  // Taken before halo_ is replaced: when the glow goes off the new image is null, and this
  // rectangle alone makes the parent repaint and erase the old halo.
  QRect before = halo_.isNull() ? QRect() : haloRect();
  if (!active_) {
    halo_ = QImage();
    look_ = {};
  } else {
    look_ = present::shell::glowLook(clock_());
    qreal dpr = target_->devicePixelRatioF();
    // Sized in device pixels with the margin on both sides: a 100 × 30 target at ratio 2 gives 264
    // × 124.
    QImage silhouette(QSize(target_->width() + 2 * kMargin, target_->height() + 2 * kMargin) * dpr,
                      QImage::Format_ARGB32_Premultiplied);
    silhouette.setDevicePixelRatio(dpr);
    silhouette.fill(Qt::transparent);
    target_->render(&silhouette, QPoint(kMargin, kMargin), QRegion(),
                    QWidget::DrawChildren);
    halo_ = haloOf(silhouette, static_cast<int>(std::lround(look_.radius * dpr)), color_,
                   look_.opacity);
  }
  refreshing_ = false;
  if (parent_) parent_->update(before.united(halo_.isNull() ? QRect() : haloRect()));
}

// The timer stops while the target is hidden, but refresh() runs either way, since switching off
// has to clear halo_.
void BreathingGlow::sync() {
  if (!target_) return;
  if (active_ && target_->isVisible())
    timer_.start();
  else
    timer_.stop();
  refresh();
}

// Moves the filter from the old parent to the new one; without it the halo would no longer be
// painted after the target is reparented.
void BreathingGlow::watchParent() {
  if (parent_) parent_->removeEventFilter(this);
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
    painter.drawImage(target_->pos() - QPoint(kMargin, kMargin), halo_);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app::gui
