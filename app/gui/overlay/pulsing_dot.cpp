/*
 * Draws a status dot that pulses in discrete steps, waking only when the step given by the clock
 * and the connection state changes. A single-shot timer leads to nextStep(), which hands the step
 * to the frame pacer or, without one, shows it itself. A step reaches the screen either through
 * paintEvent(), which also notes the background under the dot, or through putStep(), which blends
 * the step's image over that noted background and puts the patch straight into the window. Both
 * paths record paintedStep_, and putStep() works only while the note in direct_, left by an
 * earlier paint, still holds.
 */
#include "gui/overlay/pulsing_dot.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

#include "core/present/shell/breathing.h"
#include "gui/overlay/frame_pacer.h"
#include "gui/theme/color.h"

namespace app::gui {

namespace {

// False also while the top-level widget has no native window yet, since windowHandle() is null
// until then.
bool windowExposed(const QWidget* w) {
  const QWindow* window = w->window()->windowHandle();
  return window && window->isExposed();
}

}  // namespace

PulsingDot::PulsingDot(int diameter, AnimationClock clock, QWidget* parent)
    : QWidget(parent), diameter_(diameter), clock_(std::move(clock)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  timer_.setSingleShot(true);
  // Precise: a coarse timer may fire up to 5 % early or late, and early
  // would wake it once more for nothing.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &PulsingDot::nextStep);
}

void PulsingDot::setState(ConnectionState state) {
  if (state == state_) return;
  state_ = state;
  direct_.valid = false;  // the kept patches show the old colour
  update();
  scheduleNextStep();  // the rhythm may have changed
}

void PulsingDot::setClock(AnimationClock clock) {
  clock_ = std::move(clock);
  // A time taken early from the old clock would hold now() back if the new clock reads lower.
  takenEarly_ = 0;
  update();
  scheduleNextStep();
}

void PulsingDot::setFramePacer(FramePacer* pacer) { pacer_ = pacer; }

void PulsingDot::setWindowPatches(PatchesFor patchesFor) {
  patchesFor_ = std::move(patchesFor);
  // Clearing the whole record also forgets the window id, so the next usable paint asks the new
  // function for its patches.
  direct_ = Direct{};
  update();  // the next paint notes the background
}

// After a step is taken early the clock still reads a moment before it. Holding the time at the
// step's start keeps a repaint in that gap from falling back to the previous step.
int64_t PulsingDot::now() const { return std::max(clock_(), takenEarly_); }

// Takes the coming step now if it is at most ms away: with 30 allowed, a step due in 20 ms is
// taken and one due in 40 ms is left to the timer. True means a frame was requested from the
// pacer.
bool PulsingDot::stepIfDueWithin(int ms) {
  if (!pacer_ || !timer_.isActive() || !windowExposed(this)) return false;
  const int64_t at = now();
  const int64_t next = present::shell::steppedPulse(state_, at).nextChangeMs;
  if (next - at > ms) return false;
  takenEarly_ = next;
  pacer_->frame(this, stepPutter());
  scheduleNextStep();
  return true;
}

void PulsingDot::showEvent(QShowEvent*) { scheduleNextStep(); }
void PulsingDot::hideEvent(QHideEvent*) {
  direct_.valid = false;
  stop();
}

void PulsingDot::stop() {
  timer_.stop();
  if (pacer_) pacer_->stepsStopped();
}

void PulsingDot::scheduleNextStep() {
  if (!isVisible()) {
    stop();
    return;
  }
  const int64_t at = now();
  const int64_t next = present::shell::steppedPulse(state_, at).nextChangeMs;
  // Measured from the real clock, not now(): if the clock reads 1000, the step at 1020 was taken
  // early and the next change is at 1070, the wait is 70 ms, not 50. The lower bound of 1 covers a
  // change that is already past.
  const int64_t in = std::clamp<int64_t>(next - clock_(), 1, 60'000);
  timer_.start(int(in));
  if (pacer_) pacer_->stepDueIn(in);
}

void PulsingDot::nextStep() {
  if (!windowExposed(this)) {
    // Left dirty, the dot is repainted when the window is exposed again,
    // and that repaint schedules the next step.
    update();
    if (pacer_) pacer_->stepsStopped();
    return;
  }
  // A repaint for another reason may already have shown this step; then only the timer needs
  // setting again.
  if (present::shell::steppedPulse(state_, now()).step != paintedStep_) {
    if (pacer_)
      pacer_->frame(this, stepPutter());
    else if (!putStep())
      update();
  }
  scheduleNextStep();
}

void PulsingDot::paintEvent(QPaintEvent* event) {
  const auto pulse = present::shell::steppedPulse(state_, now());
  paintedStep_ = pulse.step;
  // The timer is idle here after nextStep() found the window unexposed, so this paint restarts the
  // pulse.
  if (!timer_.isActive()) scheduleNextStep();
  QPainter painter(this);
  // The device painted on: the window's backing store, or an image of
  // another pixel ratio when the card is rendered off screen.
  const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  const qreal dpr = device ? device->devicePixelRatioF() : devicePixelRatioF();
  if (patchesFor_) noteBackground(painter, *event, dpr);
  painter.drawImage(QPoint(0, 0), stepImage(pulse.step, pulse.look.opacity, pulse.look.scale, dpr));
}

// Must run before the dot is drawn, while the image still holds only what lies beneath it.
void PulsingDot::noteBackground(const QPainter& painter, const QPaintEvent& event, qreal dpr) {
  QWidget* top = window();
  QBackingStore* store = top->backingStore();
  const QPaintDevice* device =
      painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  const QPaintDevice* storeDevice = store ? store->paintDevice() : nullptr;
  if (!device || !storeDevice || device->devType() != QInternal::Image ||
      storeDevice->devType() != QInternal::Image)
    return;
  const auto* image = static_cast<const QImage*>(device);
  // A paint into another image (a grab, a render) says nothing of the window.
  if (image->constBits() != static_cast<const QImage*>(storeDevice)->constBits()) return;
  // This paint changes the window's pixels, so the earlier note is void until every check below
  // has passed.
  direct_.valid = false;
  // Outside a partial paint, the window's image holds older pixels.
  if (!(QRegion(rect()) - event.region()).isEmpty()) return;
  const QTransform t = painter.deviceTransform();
  const QRectF mapped = t.mapRect(QRectF(rect()));
  const QRect deviceRect = mapped.toRect();
  // The dot must cover whole device pixels: at ratio 1.25 a dot at x = 10 starts at 12.5, so no
  // note is kept and its steps go through ordinary paints.
  if (t.type() > QTransform::TxScale || QRectF(deviceRect) != mapped ||
      !image->rect().contains(deviceRect) ||
      (image->format() != QImage::Format_ARGB32_Premultiplied &&
       image->format() != QImage::Format_RGB32))
    return;
  const uint64_t windowId = top->internalWinId();
  if (direct_.window != windowId) {
    direct_ = Direct{};
    direct_.window = windowId;
    direct_.patches = windowId ? patchesFor_(windowId) : nullptr;
  }
  if (!direct_.patches) return;
  QImage background = image->copy(deviceRect);
  const QColor colour = color(present::stateToken(state_));
  if (background != direct_.background || colour != direct_.colour || dpr != direct_.dpr ||
      deviceRect.topLeft() != direct_.devicePos) {
    direct_.background = std::move(background);
    direct_.colour = colour;
    direct_.dpr = dpr;
    direct_.devicePos = deviceRect.topLeft();
    // Patches already handed over were blended with the old background, colour or ratio, so each
    // is made again when next needed.
    direct_.kept = 0;
  }
  direct_.at = mapTo(top, QPoint(0, 0));
  direct_.valid = true;
}

// Checks that nothing has moved since the note was taken: same native window, same place in it,
// same pixel ratio.
bool PulsingDot::canPutStep() const {
  if (!direct_.valid || !direct_.patches || !isVisible() || !windowExposed(this)) return false;
  const QWidget* top = window();
  return top->internalWinId() == direct_.window && mapTo(top, QPoint(0, 0)) == direct_.at &&
         devicePixelRatioF() == direct_.dpr;
}

bool PulsingDot::putStep() {
  const auto pulse = present::shell::steppedPulse(state_, now());
  if (pulse.step == paintedStep_) return true;
  // kept has one bit per step, so only steps 0 to 63 can be put this way.
  if (!canPutStep() || pulse.step < 0 || pulse.step >= 64) return false;
  const uint64_t bit = uint64_t(1) << pulse.step;
  if (!(direct_.kept & bit)) {
    // Drawn as the paint would draw it: the step's image at the window's
    // pixel ratio over what lay beneath.
    QImage patch = direct_.background.copy();
    patch.setDevicePixelRatio(direct_.dpr);
    {
      QPainter painter(&patch);
      painter.drawImage(QPoint(0, 0),
                        stepImage(pulse.step, pulse.look.opacity, pulse.look.scale, direct_.dpr));
    }
    if (!direct_.patches->keep(pulse.step, patch.width(), patch.height(), patch.constBits(),
                               int(patch.bytesPerLine()))) {
      direct_.valid = false;
      return false;
    }
    direct_.kept |= bit;
  }
  if (!direct_.patches->put(pulse.step, direct_.devicePos.x(), direct_.devicePos.y())) {
    direct_.valid = false;
    return false;
  }
  paintedStep_ = pulse.step;
  return true;
}

// An empty function tells the pacer that no direct copy is possible. Otherwise putStep() checks
// again when called, as the note may have lapsed by then; the dot must still exist at that point.
std::function<bool()> PulsingDot::stepPutter() {
  if (!canPutStep()) return {};
  return [this] { return putStep(); };
}

// Each step is drawn once per colour, size and pixel ratio. The returned reference holds only
// until the next call, which may grow or replace the cache.
const QImage& PulsingDot::stepImage(int step, double opacity, double scale, qreal dpr) {
  const QColor colour = color(present::stateToken(state_));
  StepImages& cache = stepImages_;
  if (cache.colour != colour || cache.size != size() || cache.dpr != dpr) {
    cache = StepImages{colour, size(), dpr, {}};
  }
  if (step < 0) step = 0;
  if (static_cast<size_t>(step) >= cache.byStep.size()) cache.byStep.resize(static_cast<size_t>(step) + 1);
  QImage& image = cache.byStep[static_cast<size_t>(step)];
  if (image.isNull()) {
    image = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(opacity);
    painter.setBrush(colour);
    const double d = diameter_ * scale;
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The radii are half the scaled diameter: a diameter of 8 at scale 0.75 gives 3.
    painter.drawEllipse(centre, d / 2, d / 2);
  }
  return image;
}

}  // namespace app::gui
