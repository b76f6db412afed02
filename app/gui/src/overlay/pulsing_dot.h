// The overlay's status dot: a small circle in the state's colour that
// breathes with the wall clock (every 2 s in an incident, every 3.2 s
// otherwise), so every dot on screen pulses in step. Its frame timer runs
// only while the dot is visible.
#pragma once

#include <QTimer>
#include <QWidget>

#include "components/animation_clock.h"
#include "appmodel/types.h"

namespace app::gui {

class PulsingDot : public QWidget {
  Q_OBJECT
 public:
  explicit PulsingDot(int diameter = 9, AnimationClock clock = systemAnimationClock(),
                      QWidget* parent = nullptr);

  void setState(ConnectionState state);
  ConnectionState state() const { return state_; }
  void setClock(AnimationClock clock);
  // Whether the frame timer runs.
  bool isAnimating() const { return timer_.isActive(); }

  // 20 frames a second, below the 30 the breathing allows: every frame of
  // a translucent window costs a repaint and a flush to the X server, and
  // at 30 the dot alone took over 1 % of a core.
  static constexpr int kFrameMs = 50;

  QSize sizeHint() const override { return QSize(diameter_, diameter_); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int diameter_;
  AnimationClock clock_;
  QTimer timer_;
  ConnectionState state_ = ConnectionState::healthy;
};

}  // namespace app::gui
