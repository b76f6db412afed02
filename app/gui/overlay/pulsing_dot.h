// The overlay's status dot: a small circle in the state's colour that
// breathes with the wall clock (every 2 s in an incident, every 3.2 s
// otherwise), so every dot on screen pulses in step.
//
// It is drawn in steps (present::shell::steppedPulse) and its timer is set
// for the moment the step changes, not at a frame rate: a frame of the
// overlay's translucent window is a repaint and a flush to the X server,
// so each one the eye would not see is cut. Only the dot's own rectangle
// is repainted; with a frame pacer, a step is the window's frame and
// paints whatever else waits for it too, and the pacer hears when the next
// step is due and when the steps stop.
// The timer runs only while the dot is visible and its window exposed: a
// window that is unmapped without being hidden stops it at the next step,
// and the repaint that comes with the window's next exposure starts it
// again.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "core/appmodel/types.h"
#include "gui/components/animation_clock.h"

namespace app::gui {

class FramePacer;

class PulsingDot : public QWidget {
  Q_OBJECT
 public:
  explicit PulsingDot(int diameter = 9, AnimationClock clock = systemAnimationClock(),
                      QWidget* parent = nullptr);

  void setState(ConnectionState state);
  ConnectionState state() const { return state_; }
  void setClock(AnimationClock clock);
  // Steps become frames of `pacer` (owned by the window; may be null).
  void setFramePacer(FramePacer* pacer);
  // Whether the step timer runs.
  bool isAnimating() const { return timer_.isActive(); }
  // The step drawn last (0 … present::shell::PulseTiming::steps).
  int paintedStep() const { return paintedStep_; }
  // When the next step is due within `ms`, takes it now, as a frame of the
  // pacer: the process is awake anyway, and a step a few milliseconds
  // early cannot be told from one on time. Whether it did.
  bool stepIfDueWithin(int ms);

  QSize sizeHint() const override { return QSize(diameter_, diameter_); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void scheduleNextStep();
  void nextStep();
  void stop();
  // The dot as drawn at `step`, drawn once per step, colour, size and
  // pixel ratio: a step repaints many times a second while the overlay is shown
  // in trouble, and blitting a few pixels costs a fraction of an
  // antialiased circle at an opacity.
  const QImage& stepImage(int step, double opacity, double scale, qreal dpr);

  int diameter_;
  AnimationClock clock_;
  QTimer timer_;
  ConnectionState state_ = ConnectionState::healthy;
  int64_t now() const;

  int paintedStep_ = -1;
  int64_t takenEarly_ = 0;  // the moment of the step taken early, until the clock gets there
  QPointer<FramePacer> pacer_;
  struct StepImages {
    QColor colour;
    QSize size;
    qreal dpr = 0;
    std::vector<QImage> byStep;
  } stepImages_;
};

}  // namespace app::gui
