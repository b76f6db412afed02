// Paces the repaints of one top-level window to its animation's frames.
//
// Each repaint of the overlay's translucent window is a paint, an image
// sent to the X server and a recomposition, and the figures change at
// other moments than the pulsing dot steps: painted as they come, in
// trouble a window paints about twice as often as its dot moves. Here a
// repaint asked for between frames (a widget's update()) waits for the
// next frame, and for at most `holdMs` when none comes; a frame (frame())
// paints everything dirty at once, at the moment the animation steps.
// When the animation has told that its next step is farther than
// `holdMs` (the slow ends of a breath), a change is painted at once, in the
// wake-up that brought it: waiting would cost a wake-up of its own.
//
// Content that follows a stream (the samples) is best applied just before
// a frame rather than as it arrives: the beforeFrame hooks run, in order,
// at the start of each frame, inside the paint request, so what they
// change is painted in that frame without asking for another one.
// request() makes sure a frame comes within `holdMs`.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

namespace app::gui {

class FramePacer : public QObject {
  Q_OBJECT
 public:
  // Paces `window`, a top-level widget; lives as long as it does.
  FramePacer(QWidget* window, int holdMs);

  // Paints `stepped` (a part whose look moved on, visible in the window)
  // and whatever else is dirty, now. With `putStep`, what else is dirty is
  // painted first and the part then puts its step into the window itself
  // (false: it could not, and is repainted).
  void frame(QWidget* stepped, const std::function<bool()>& putStep = {});
  // A frame within holdMs, for content a beforeFrame hook will apply.
  void request();

  std::vector<std::function<void()>> beforeFrame;
  // Asked when a repaint starts to wait: may take the animation's next step
  // now (calling frame()) when it is due very soon; whether it did.
  std::function<bool()> stepEarly;

  // From the animation: its next step is due in `ms`; it stopped.
  void stepDueIn(int64_t ms);
  void stepsStopped();

  int holdMs() const { return holdMs_; }
  // Whether a repaint waits for a frame.
  bool waiting() const { return hold_.isActive(); }
  // Frames painted so far, for tests.
  int frames() const { return frames_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void release();
  void runBeforeFrame();
  // Inside a frame: the hooks, then whatever is dirty, painted now.
  void paintWaiting();

  QPointer<QWidget> window_;
  int holdMs_;
  QTimer hold_;
  bool stepNear() const;

  // When the animation's next step is due, on since_; invalid while the
  // animation has not told or has stopped.
  QElapsedTimer since_;
  int64_t stepDueAt_ = -1;
  bool inFrame_ = false;
  bool sawRequest_ = false;
  int frames_ = 0;
};

}  // namespace app::gui
