#include "gui/overlay/pulsing_dot.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

#include "core/present/shell/breathing.h"
#include "gui/overlay/frame_pacer.h"
#include "gui/theme/color.h"

namespace app::gui {

namespace {

bool windowExposed(const QWidget* w) {
  const QWindow* window = w->window()->windowHandle();
  return window && window->isExposed();
}

}  // namespace

PulsingDot::PulsingDot(int diameter, AnimationClock clock, QWidget* parent)
    : QWidget(parent), diameter_(diameter), clock_(std::move(clock)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  timer_.setSingleShot(true);
  // Precise: a coarse timer may fire up to 5 % early or late, and early
  // would wake it once more for nothing.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &PulsingDot::nextStep);
}

void PulsingDot::setState(ConnectionState state) {
  if (state == state_) return;
  state_ = state;
  update();
  scheduleNextStep();  // the rhythm may have changed
}

void PulsingDot::setClock(AnimationClock clock) {
  clock_ = std::move(clock);
  takenEarly_ = 0;
  update();
  scheduleNextStep();
}

void PulsingDot::setFramePacer(FramePacer* pacer) { pacer_ = pacer; }

int64_t PulsingDot::now() const { return std::max(clock_(), takenEarly_); }

bool PulsingDot::stepIfDueWithin(int ms) {
  if (!pacer_ || !timer_.isActive() || !windowExposed(this)) return false;
  const int64_t at = now();
  const int64_t next = present::shell::steppedPulse(state_, at).nextChangeMs;
  if (next - at > ms) return false;
  takenEarly_ = next;
  pacer_->frame(this);
  scheduleNextStep();
  return true;
}

void PulsingDot::showEvent(QShowEvent*) { scheduleNextStep(); }
void PulsingDot::hideEvent(QHideEvent*) { stop(); }

void PulsingDot::stop() {
  timer_.stop();
  if (pacer_) pacer_->stepsStopped();
}

void PulsingDot::scheduleNextStep() {
  if (!isVisible()) {
    stop();
    return;
  }
  const int64_t at = now();
  const int64_t next = present::shell::steppedPulse(state_, at).nextChangeMs;
  const int64_t in = std::clamp<int64_t>(next - clock_(), 1, 60'000);
  timer_.start(int(in));
  if (pacer_) pacer_->stepDueIn(in);
}

void PulsingDot::nextStep() {
  if (!windowExposed(this)) {
    // Left dirty, the dot is repainted when the window is exposed again,
    // and that repaint schedules the next step.
    update();
    if (pacer_) pacer_->stepsStopped();
    return;
  }
  if (present::shell::steppedPulse(state_, now()).step != paintedStep_) {
    if (pacer_)
      pacer_->frame(this);
    else
      update();
  }
  scheduleNextStep();
}

void PulsingDot::paintEvent(QPaintEvent*) {
  const auto pulse = present::shell::steppedPulse(state_, now());
  paintedStep_ = pulse.step;
  if (!timer_.isActive()) scheduleNextStep();
  QPainter painter(this);
  // The device painted on: the window's backing store, or an image of
  // another pixel ratio when the card is rendered off screen.
  const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  const qreal dpr = device ? device->devicePixelRatioF() : devicePixelRatioF();
  painter.drawImage(QPoint(0, 0), stepImage(pulse.step, pulse.look.opacity, pulse.look.scale, dpr));
}

const QImage& PulsingDot::stepImage(int step, double opacity, double scale, qreal dpr) {
  const QColor colour = color(present::stateToken(state_));
  StepImages& cache = stepImages_;
  if (cache.colour != colour || cache.size != size() || cache.dpr != dpr) {
    cache = StepImages{colour, size(), dpr, {}};
  }
  if (step < 0) step = 0;
  if (static_cast<size_t>(step) >= cache.byStep.size()) cache.byStep.resize(static_cast<size_t>(step) + 1);
  QImage& image = cache.byStep[static_cast<size_t>(step)];
  if (image.isNull()) {
    image = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(opacity);
    painter.setBrush(colour);
    const double d = diameter_ * scale;
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.drawEllipse(centre, d / 2, d / 2);
  }
  return image;
}

}  // namespace app::gui
