#include "gui/overlay/frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>

namespace app::gui {

FramePacer::FramePacer(QWidget* window, int holdMs) : QObject(window), window_(window), holdMs_(holdMs) {
  hold_.setSingleShot(true);
  connect(&hold_, &QTimer::timeout, this, &FramePacer::release);
  window->installEventFilter(this);
}

void FramePacer::stepDueIn(int64_t ms) {
  if (!since_.isValid()) since_.start();
  stepDueAt_ = since_.elapsed() + ms;
}

void FramePacer::stepsStopped() { stepDueAt_ = -1; }

bool FramePacer::stepNear() const {
  return stepDueAt_ < 0 || stepDueAt_ - since_.elapsed() <= holdMs_;
}

void FramePacer::request() {
  if (hold_.isActive()) return;
  // A step due in a moment paints this now, in the wake-up that brought
  // it, instead of waking again for the step.
  if (!inFrame_ && stepEarly && stepEarly()) return;
  // No step comes within the hold: painted at the end of this wake-up.
  // What a frame asks for (a chart still held back) keeps the hold.
  hold_.start(!inFrame_ && !stepNear() ? 0 : holdMs_);
}

void FramePacer::runBeforeFrame() {
  sawRequest_ = true;
  for (const auto& hook : beforeFrame) hook();
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::UpdateRequest) return false;
  if (inFrame_) {
    // Inside the paint request, before Qt paints: what beforeFrame marks
    // dirty joins this paint, and asks for no other.
    if (!sawRequest_) runBeforeFrame();
    return false;
  }
  // Posted by an update() between frames. Qt asks for nothing more until
  // the window is painted, so whatever else changes meanwhile waits too.
  request();
  return true;
}

void FramePacer::frame(QWidget* stepped, const std::function<bool()>& putStep) {
  if (!window_) return;
  hold_.stop();
  // A request still queued is answered by this frame.
  QCoreApplication::removePostedEvents(window_, QEvent::UpdateRequest);
  inFrame_ = true;
  sawRequest_ = false;
  if (putStep) {
    // The rest first: a paint that covers the part draws its step too.
    paintWaiting();
    if (!putStep()) stepped->repaint();
  } else {
    // repaint(), not update(): painted now, in this wake-up, instead of in
    // one more pass of the event loop.
    stepped->repaint();
    // Not visible after all: what waits is painted anyway.
    if (!sawRequest_) paintWaiting();
  }
  inFrame_ = false;
  ++frames_;
}

void FramePacer::paintWaiting() {
  runBeforeFrame();
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window_, &request);
}

void FramePacer::release() {
  if (!window_) return;
  inFrame_ = true;
  runBeforeFrame();
  // With nothing dirty before, beforeFrame's changes asked for a paint of
  // their own: this one answers it.
  QCoreApplication::removePostedEvents(window_, QEvent::UpdateRequest);
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window_, &request);
  inFrame_ = false;
  ++frames_;
}

}  // namespace app::gui
