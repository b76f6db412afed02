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
//
// Where the desktop keeps patches for the window (X11), a step is not
// repainted at all: each time the window paints the whole dot, the dot
// notes what lies beneath it in the window's image, and the steps that
// follow are that background with the step drawn over it, copied straight
// into the window: a repaint of the translucent window, with its image
// sent to the X server, costs the process many times the copy, and in
// trouble the dot steps most often (tests/gui/measure-light compares it
// with a card that repaints). The window's own image keeps the step Qt
// painted last, so a paint that covers only part of the dot, a move, a new
// state or a new window go back to repainting until the next whole paint.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "core/appmodel/types.h"
#include "core/desktop/window_patches.h"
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
  // Makes the patches that let steps be copied into the window (an X
  // window id) instead of repainted; null or returning null: repainted.
  using PatchesFor = std::function<std::unique_ptr<desktop::WindowPatches>(uint64_t window)>;
  void setWindowPatches(PatchesFor patchesFor);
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
  // In a paint, before the dot is drawn: notes the background when the
  // paint is the window's own and covers the whole dot.
  void noteBackground(const QPainter& painter, const QPaintEvent& event, qreal dpr);
  // Whether the next step can be copied into the window as it stands.
  bool canPutStep() const;
  // Puts the current step into the window unless a paint already drew it;
  // false when it could not (the caller repaints).
  bool putStep();
  std::function<bool()> stepPutter();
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

  PatchesFor patchesFor_;
  // The dot's surroundings as the window's last whole paint of it left
  // them, and the patches made over them.
  struct Direct {
    uint64_t window = 0;  // the patches' window; 0: none asked for yet
    std::unique_ptr<desktop::WindowPatches> patches;
    bool valid = false;  // the window still shows `background` around the dot
    QPoint at;           // the dot's top-left in the window, logical pixels
    QPoint devicePos;    // the same in the window's device pixels
    qreal dpr = 0;
    QColor colour;
    QImage background;  // device pixels, in the window image's format
    uint64_t kept = 0;  // a bit per step whose patch is kept
  } direct_;
};

}  // namespace app::gui
