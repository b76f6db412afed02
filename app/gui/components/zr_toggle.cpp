/*
 * Draws the switch from one number, progress_, which runs from 0 to 1 and sets both the knob's
 * place and the track's colour. A click goes through nextCheckState(), which starts a slide from
 * the current progress_; other changes of state go through jumpToState(), which stops the slide
 * and lands at the end. The checked state itself stays in QAbstractButton.
 */
#include "gui/components/zr_toggle.h"

#include <QKeyEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QSignalBlocker>

#include "core/present/shell/toggle.h"
#include "gui/components/focus_ring.h"
#include "gui/theme/color.h"

namespace app::gui {

using G = present::shell::ToggleGeometry;

ZRToggle::ZRToggle(QWidget* parent) : QAbstractButton(parent) {
  // As a child object the animation can be found with findChild(); as a member it is destroyed
  // before the base class deletes its children, and so leaves the list in time.
  animation_.setParent(this);
  setCheckable(true);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
  animation_.setDuration(G::animationMs);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    // With from_ 1 and to_ 0, an eased value of 0.5 gives 1 + (0 - 1) * 0.5 = 0.5.
    progress_ = from_ + (to_ - from_) * present::shell::easeInOut(value.toDouble());
    update();
  });
}

QSize ZRToggle::sizeHint() const { return QSize(static_cast<int>(G::width), static_cast<int>(G::height)); }

void ZRToggle::setOn(bool on) {
  // Holds back toggled() until the function returns, so a model update is not taken for a click.
  QSignalBlocker quiet(this);
  setChecked(on);
  jumpToState();
}

void ZRToggle::keyPressEvent(QKeyEvent* event) {
  // Space is the base class's (on release, as a button does).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void ZRToggle::nextCheckState() {
  // Qt reports the click's own state change through checkStateSet() too;
  // that one must not jump the knob.
  clicking_ = true;
  QAbstractButton::nextCheckState();
  clicking_ = false;
  // Slide from wherever the knob is now, so a quick second click reverses.
  animation_.stop();
  // A second click at progress 0.4 on the way to 1 slides from 0.4 back to 0, without a jump.
  from_ = progress_;
  to_ = isChecked() ? 1.0 : 0.0;
  if (isVisible())
    animation_.start();
  else
    jumpToState();
}

void ZRToggle::checkStateSet() {
  if (!clicking_) jumpToState();
}

void ZRToggle::hideEvent(QHideEvent* event) {
  // Without this a slide would keep its timer running for a widget nobody sees.
  jumpToState();
  QAbstractButton::hideEvent(event);
}

void ZRToggle::jumpToState() {
  animation_.stop();
  progress_ = to_ = from_ = isChecked() ? 1.0 : 0.0;
  update();
}

void ZRToggle::paintEvent(QPaintEvent*) {
  present::shell::ToggleLook look = present::shell::toggleLook(progress_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);

  QRectF track(0, 0, G::width, G::height);
  double radius = std::min(G::cornerRadius, G::height / 2);
  painter.setBrush(color(look.track));
  painter.drawRoundedRect(track, radius, radius);

  QRectF knob(look.knobX, look.knobY, G::knobDiameter, G::knobDiameter);
  // A soft shadow under the knob: black fading out over the blur radius.
  QPointF shadowCentre = knob.center() + QPointF(0, G::shadowOffsetY);
  double r = G::knobDiameter / 2;
  QRadialGradient shadow(shadowCentre, r + G::shadowRadius);
  // The shadow keeps its full strength out to r - shadowRadius, then fades to nothing at r +
  // shadowRadius; the gradient wants that inner edge as a fraction of the outer radius.
  double inner = (r - G::shadowRadius) / (r + G::shadowRadius);
  shadow.setColorAt(0, QColor(0, 0, 0, static_cast<int>(255 * G::shadowOpacity)));
  shadow.setColorAt(inner, QColor(0, 0, 0, static_cast<int>(255 * G::shadowOpacity)));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  painter.setBrush(shadow);
  painter.drawEllipse(shadowCentre, r + G::shadowRadius, r + G::shadowRadius);

  painter.setBrush(Qt::white);
  painter.drawEllipse(knob);
  if (showsFocusRing(this)) paintFocusRing(painter, track, radius);
}

}  // namespace app::gui
