/*
 * Draws a ring with an arc over it; show and hide start and stop the timer that advances the arc's
 * angle.
 */
#include "gui/components/busy_indicator.h"

#include <QPainter>

#include "gui/theme/color.h"

namespace app::gui {

namespace {

// With 18 degrees a step, a full turn takes 20 steps, or 800 ms.
constexpr int kFrameMs = 40;
constexpr int kStepDegrees = 18;

}  // namespace

BusyIndicator::BusyIndicator(int diameter, QWidget* parent) : QWidget(parent) {
  setFixedSize(diameter, diameter);
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + kStepDegrees) % 360;
    update();
  });
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double pen = std::max(1.5, width() / 8.0);
  // The pen straddles its path, so half its width is kept inside the widget.
  const QRectF circle = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  p.setPen(QPen(color(present::Token::fill10), pen));
  p.drawEllipse(circle);
  p.setPen(QPen(color(present::Token::textLabel), pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts sixteenths of a degree counterclockwise from three o'clock; this starts at the top
  // and runs clockwise.
  p.drawArc(circle, (90 - angle_) * 16, -100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
  timer_.start();
  QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

}  // namespace app::gui
