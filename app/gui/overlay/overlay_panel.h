// The overlay's window: a small always-on-top card that never takes the
// keyboard, shows on every workspace, stays out of the taskbar and pager,
// can let clicks pass through to the window underneath, and can be dragged.
//
// It is an override-redirect window: the window manager does not manage it,
// so it is on every workspace and in no task list by nature, no window
// manager binding (openbox moves windows on Alt-drag) takes its clicks, and
// a raise puts it above every managed window, full-screen ones included,
// where a managed "above" window would stay under a focused full-screen
// game. The price is that another window raised by the window manager
// covers it until it is raised again; the controller does that whenever the
// active window or the stacking order changes.
//
// Click-through makes the window transparent for input; holding Alt (the
// controller follows it) makes a click-through panel clickable and draggable
// for as long as the key is down. A drag ends with the panel click-through
// again, even while Alt is still down, until Alt is pressed anew.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>

#include "gui/components/animation_clock.h"

namespace app::gui {

class OverlayView;

class OverlayPanel : public QWidget {
  Q_OBJECT
 public:
  // `translucent`: a compositor runs, so the card's corners and colours may
  // be see-through; otherwise the card is opaque and cut to its rounded
  // shape. Fixed for the window's life.
  explicit OverlayPanel(bool translucent, AnimationClock clock = systemAnimationClock());

  OverlayView* view() const { return view_; }
  bool translucent() const { return translucent_; }

  void setClickThrough(bool on);
  bool clickThrough() const { return clickThrough_; }
  void setAltHeld(bool held);
  bool altHeld() const { return altHeld_; }
  // The window ignores the mouse: click-through and Alt not held.
  bool ignoresMouse() const { return clickThrough_ && !altHeld_; }
  bool dragging() const { return anchor_.has_value(); }

  // Called with the panel's new top-left when a drag ends.
  std::function<void(QPoint)> onMoved;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyMouseHandling();

  struct Anchor {
    QPoint mouse;
    QPoint origin;
  };
  OverlayView* view_;
  bool translucent_;
  bool clickThrough_ = false;
  bool altHeld_ = false;
  std::optional<Anchor> anchor_;
};

}  // namespace app::gui
