/*
 * Draws a circle whose scale and opacity are worked out afresh from the clock and the state at
 * each repaint. The timer only asks for repaints and carries no phase, so a late or dropped frame
 * doesn't shift the rhythm.
 */
#include "overlay/pulsing_dot.h"

#include <QPainter>

#include "present/shell/breathing.h"
#include "theme/color.h"

namespace app::gui {

PulsingDot::PulsingDot(int diameter, AnimationClock clock, QWidget* parent)
    : QWidget(parent), diameter_(diameter), clock_(std::move(clock)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The build fails if the timer is ever made faster than the breathing's own frame time.
  static_assert(kFrameMs >= present::shell::PulseTiming::frameMs);
  timer_.setInterval(kFrameMs);
  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void PulsingDot::setState(ConnectionState state) {
  if (state == state_) return;
  state_ = state;
  update();
}

void PulsingDot::setClock(AnimationClock clock) {
  clock_ = std::move(clock);
  update();
}

void PulsingDot::showEvent(QShowEvent*) { timer_.start(); }
void PulsingDot::hideEvent(QHideEvent*) { timer_.stop(); }

void PulsingDot::paintEvent(QPaintEvent*) {
  auto look = present::shell::pulseLook(state_, clock_());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setOpacity(look.opacity);
  painter.setBrush(color(present::stateToken(state_)));
  // With a diameter of 9 and a scale of 0.5, the circle is 4.5 across, still centred.
  const double d = diameter_ * look.scale;
  const QPointF centre(width() / 2.0, height() / 2.0);
  painter.drawEllipse(centre, d / 2, d / 2);
}

}  // namespace app::gui
