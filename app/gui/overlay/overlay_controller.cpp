#include "gui/overlay/overlay_controller.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <vector>

#include "core/present/overlay/geometry.h"
#include "core/present/overlay/stacking.h"
#include "gui/overlay/frame_pacer.h"
#include "gui/overlay/overlay_panel.h"
#include "gui/overlay/overlay_view.h"
#include "qt/live/app_preferences.h"
#include "qt/live/live_status.h"

namespace app::gui {

namespace po = present::overlay;

namespace {

po::Rect toRect(const QRect& r) { return po::Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

QRect toQRect(const po::Rect& r) {
  return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
               int(std::lround(r.height)));
}

struct ScreenSet {
  std::vector<po::Screen> screens;
  std::size_t primary = 0;
};

ScreenSet currentScreens() {
  ScreenSet set;
  const auto screens = QGuiApplication::screens();
  for (QScreen* s : screens) {
    if (s == QGuiApplication::primaryScreen()) set.primary = set.screens.size();
    set.screens.push_back(po::Screen{toRect(s->geometry()), toRect(s->availableGeometry())});
  }
  return set;
}

po::Point cursor() {
  QPoint p = QCursor::pos();
  return po::Point{double(p.x()), double(p.y())};
}

}  // namespace

OverlayController::OverlayController(qt::LiveStatus& live, qt::AppPreferences& prefs,
                                     desktop::OverlayDesktop& desktop,
                                     AnimationClock clock, QObject* parent)
    : QObject(parent), live_(live), prefs_(prefs), desktop_(desktop), clock_(std::move(clock)) {}

OverlayController::~OverlayController() {
  desktop_.watchStacking({});
  stopAltWatch();
  delete panel_.data();
}

OverlayPanel* OverlayController::panel() const { return panel_.data(); }

void OverlayController::start() {
  if (!enabledObserverArmed_) {
    enabledObserverArmed_ = true;
    // Queued: the switch may flip inside a hot-key or settings handler.
    connect(&prefs_, &qt::AppPreferences::overlayEnabledChanged, this,
            &OverlayController::onEnabledChanged, Qt::QueuedConnection);
  }
  if (prefs_.overlayEnabled()) {
    ensurePanel();
    applyVisibility();
  }
}

void OverlayController::onEnabledChanged() {
  if (prefs_.overlayEnabled()) {
    ensurePanel();
    applyVisibility();
  } else {
    stop();
  }
}

void OverlayController::stop() {
  desktop_.watchStacking({});
  stopAltWatch();
  // Deleting the panel drops every connection and timer made for it.
  delete panel_.data();
  lastAppliedLayout_.reset();
  placedInitially_ = false;
  lastAlt_ = false;
  refreshPending_ = false;
}

void OverlayController::ensurePanel() {
  if (panel_) return;
  auto* panel = new OverlayPanel(desktop_.compositing(), clock_);
  panel_ = panel;
  panel->view()->setWindowPatches(
      [this](uint64_t window) { return desktop_.windowPatches(window); });
  panel->setClickThrough(prefs_.clickThrough());
  panel->onMoved = [this](QPoint origin) { prefs_.updateOverlayPosition(origin.x(), origin.y()); };

  // The panel is the context: switching the overlay off disconnects all.
  using P = qt::AppPreferences;
  connect(&live_, &qt::LiveStatus::statusChanged, panel, [this] { applyVisibility(); });
  for (auto signal : {&P::overlaySizeChanged, &P::autoHideWhenHealthyChanged, &P::clickThroughChanged,
                      &P::overlayOpacityChanged})
    connect(&prefs_, signal, panel, [this] { applyVisibility(); });
  // A tick brings a sample and a status in separate events: the charts are
  // redrawn once for both, in the card's next frame (beforeFrame below).
  connect(&live_, &qt::LiveStatus::latencyBufferChanged, panel, [this] { scheduleRefresh(); });
  // The server chart's first drawing changes the card's height.
  connect(&live_, &qt::LiveStatus::serverLatencyBufferChanged, panel, [this] {
    if (live_.serverLatencyBuffer().size() <= 2) applyVisibility();
    scheduleRefresh();
  });

  // Samples are drawn with the dot's next step, all that came since at once.
  panel->view()->pacer().beforeFrame.push_back([this] {
    if (refreshPending_ && panel_ && panel_->isVisible()) refreshView();
  });

  auto* poll = new QTimer(panel);
  poll->setInterval(kAltPollMs);
  poll->setTimerType(Qt::CoarseTimer);
  connect(poll, &QTimer::timeout, this, [this] { altChanged(desktop_.altHeld()); });
  altPoll_ = poll;

  desktop_.watchStacking([self = QPointer<OverlayController>(this)] {
    if (self) self->restack();
  });
}

void OverlayController::scheduleRefresh() {
  if (refreshPending_ || !panel_ || !panel_->isVisible()) return;
  refreshPending_ = true;
  panel_->view()->pacer().request();
}

void OverlayController::refreshView() {
  refreshPending_ = false;
  panel_->view()->setInputs(live_.status(), live_.latencyBuffer(), live_.serverLatencyBuffer(),
                            prefs_.overlaySize());
}

void OverlayController::applyVisibility() {
  if (!panel_) return;
  po::OverlayInputs in;
  in.enabled = prefs_.overlayEnabled();
  in.autoHideWhenHealthy = prefs_.autoHideWhenHealthy();
  in.clickThrough = prefs_.clickThrough();
  in.opacity = prefs_.overlayOpacity();
  in.userSize = prefs_.overlaySize();
  in.status = live_.status();
  in.serverSamples = live_.serverLatencyBuffer().size();
  po::VisibilityPass pass = po::visibilityPass(in, lastAppliedLayout_);
  if (pass.show) {
    // The card's content decides the verdict's line count; a hidden card
    // is not updated at all.
    refreshView();
    in.verdictLines = panel_->view()->verdictLines();
    pass = po::visibilityPass(in, lastAppliedLayout_);
  }

  if (pass.clickThrough) panel_->setClickThrough(*pass.clickThrough);
  if (pass.opacity) panel_->setWindowOpacity(*pass.opacity);
  if (!pass.show) {
    hide();
    return;
  }
  if (!panel_->isVisible() && desktop_.compositing() != panel_->translucent()) {
    // The compositor came or went while the panel was hidden: a window's
    // translucency is fixed when it is made, so make it again.
    stop();
    ensurePanel();
    applyVisibility();
    return;
  }
  if (!placedInitially_) placeInitially();
  if (pass.resizeFor) {
    lastAppliedLayout_ = pass.resizeFor;
    resizeToFit();
  }
  if (!panel_->isVisible()) {
    panel_->show();
    restack();
  }
  syncAltWatch();
}

void OverlayController::restack() {
  if (!panel_ || !panel_->isVisible()) return;
  // Our own windows the user is dealing with stay above the card: the
  // popover (an override-redirect popup, like the card, so whichever was
  // raised last wins) and our active window. The card goes directly beneath
  // them rather than simply not being raised: the window manager keeps its
  // managed windows, ours included, under override-redirect ones, and a
  // card shown while the popover is open starts out on top of it.
  QWindow* own = panel_->windowHandle();
  std::vector<po::OwnWindow> windows;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    // handle(): asking a window without a native one for its id makes one.
    if (w == own || !w->handle()) continue;
    const Qt::WindowType type = w->type();
    windows.push_back({uint64_t(w->winId()), type == Qt::Popup || type == Qt::ToolTip, w->isVisible()});
  }
  const po::StackingPlan plan = po::overlayStacking(windows, desktop_.activeWindow());
  if (plan.raise) {
    panel_->raise();
  } else {
    // When it fails the windows went meanwhile; their going is the next notice.
    desktop_.stackBelow(uint64_t(panel_->winId()), plan.stayBelow);
  }
}

void OverlayController::hide() {
  if (panel_ && panel_->isVisible()) panel_->hide();
  syncAltWatch();
}

void OverlayController::placeInitially() {
  const QSize size = panel_->view()->fittingSize();
  const ScreenSet set = currentScreens();
  auto frame = po::initialFrame(po::Size{double(size.width()), double(size.height())},
                                po::savedOrigin(prefs_.overlayPositionX(), prefs_.overlayPositionY()),
                                cursor(), set.screens, set.primary);
  if (!frame) return;  // retried at the next show
  placedInitially_ = true;
  panel_->setGeometry(toQRect(*frame));
}

void OverlayController::resizeToFit() {
  const QSize size = panel_->view()->fittingSize();
  if (size.isEmpty()) return;
  const ScreenSet set = currentScreens();
  const QRect current = panel_->geometry();
  // The cursor is a round trip to the X server, at each status that resizes
  // the card: asked for only when it decides.
  const po::Point at = po::resizeNeedsCursor(toRect(current), set.screens) ? cursor() : po::Point{};
  po::Rect target = po::resizedFrame(toRect(current), po::Size{double(size.width()), double(size.height())},
                                     at, set.screens, set.primary);
  const QRect next = toQRect(target);
  if (next != current) panel_->setGeometry(next);
}

void OverlayController::syncAltWatch() {
  // A hidden panel cannot be dragged: nothing is followed then, so a
  // hidden overlay costs nothing.
  const bool want = panel_ && panel_->isVisible() && panel_->clickThrough();
  if (want == altWatched_) return;
  if (!want) {
    stopAltWatch();
    return;
  }
  altWatched_ = true;
  QPointer<OverlayController> self(this);
  const bool told = desktop_.watchAlt([self](bool held) {
    if (self) self->altChanged(held);
  });
  if (!told && altPoll_) altPoll_->start();
  altChanged(desktop_.altHeld());
}

void OverlayController::stopAltWatch() {
  if (!altWatched_) return;
  altWatched_ = false;
  desktop_.watchAlt({});
  if (altPoll_) altPoll_->stop();
}

void OverlayController::altChanged(bool held) {
  if (!panel_ || !altWatched_) return;
  // Only a change counts: a drag that ended with Alt still down leaves the
  // panel click-through until Alt is pressed again.
  if (held == lastAlt_) return;
  lastAlt_ = held;
  panel_->setAltHeld(held);
}

}  // namespace app::gui
