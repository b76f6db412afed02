#include "gui/overlay/overlay_panel.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

#include "core/present/overlay/overlay_look.h"
#include "gui/overlay/overlay_view.h"

namespace app::gui {

OverlayPanel::OverlayPanel(bool translucent, AnimationClock clock)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
      translucent_(translucent) {
  setWindowTitle(QStringLiteral("Korvanelle overlay"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  if (translucent_) {
    // Before the native window exists: it needs a visual with alpha.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  view_ = new OverlayView(std::move(clock), this);
  view_->setOpaque(!translucent_);
  layout->addWidget(view_);
  // The native window from the start, so input transparency can be set on it.
  create();
}

void OverlayPanel::setClickThrough(bool on) {
  clickThrough_ = on;
  applyMouseHandling();
}

void OverlayPanel::setAltHeld(bool held) {
  altHeld_ = held;
  applyMouseHandling();
}

void OverlayPanel::applyMouseHandling() {
  // On the QWindow: QWidget::setWindowFlag would recreate and hide the window.
  if (QWindow* w = windowHandle()) {
    const bool ignore = ignoresMouse();
    if (w->flags().testFlag(Qt::WindowTransparentForInput) != ignore)
      w->setFlag(Qt::WindowTransparentForInput, ignore);
  }
}

void OverlayPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  anchor_ = Anchor{event->globalPosition().toPoint(), pos()};
  event->accept();
}

void OverlayPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!anchor_) return QWidget::mouseMoveEvent(event);
  // Not clamped while dragging: the next placement clamps.
  move(anchor_->origin + (event->globalPosition().toPoint() - anchor_->mouse));
  event->accept();
}

void OverlayPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (!anchor_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  anchor_.reset();
  if (onMoved) onMoved(pos());
  setAltHeld(false);
  event->accept();
}

void OverlayPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (translucent_) return;
  // Without a compositor the corners cannot be see-through: cut them off.
  const double r = present::overlay::OverlayMetrics::cornerRadius;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), r, r);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace app::gui
