#include "gui/overlay/overlay_controller.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <limits>

#include "core/testing/fake_desktop.h"
#include "gui/overlay/overlay_panel.h"
#include "gui/overlay/overlay_view.h"
#include "gui/overlay/pulsing_dot.h"
#include "gui/testing/render.h"
#include "qt/testing/engine_rig.h"

namespace app::gui {
namespace {

using State = ConnectionState;
using gui::testing::waitFor;

using FakeDesktop = app::testing::FakeOverlayDesktop;

// The live model on fakes, a fake desktop, and the controller between them.
struct Overlay {
  qt::testing::EngineRig rig;
  FakeDesktop desktop;
  std::unique_ptr<OverlayController> controller;
  uint64_t uptime = 1000;

  explicit Overlay(std::map<std::string, std::string> prefs = {}) : rig(std::move(prefs)) {
    rig.connect();
    rig.linkUp();
    QCursor::setPos(available().center());
  }
  void start() {
    controller = std::make_unique<OverlayController>(rig.model->live(), rig.model->prefs(), desktop);
    controller->start();
  }
  static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
  void status(State state, double latency = 23.4, bool server = false, bool reachable = false) {
    Status s = Status::initial();
    s.uptimeMs = uptime += 200;
    s.state = state;
    s.metrics = Metrics{latency, 3, state == State::incident ? 12.5 : 0};
    s.verdict.text = "v";
    s.serverPresent = server;
    if (reachable) {
      s.serverProbeState = EndpointProbeState::reachable;
      s.serverMetrics.latencyMs = 30 + double(uptime % 7);
    }
    rig.client->onStatus(s, false);
    QCoreApplication::processEvents();
  }
  OverlayPanel* panel() const { return controller->panel(); }
  bool shown() const { return panel() && panel()->isVisible(); }
  bool transparentForInput() const {
    return panel()->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput);
  }
};

TEST(OverlayController, HiddenWhileHealthyThenTopRightInsetWhenDegraded) {
  Overlay o;
  o.status(State::healthy);
  o.start();
  ASSERT_NE(o.panel(), nullptr);  // built, but kept off screen
  EXPECT_FALSE(o.shown());
  EXPECT_FALSE(o.controller->placedInitially());

  o.status(State::degraded);
  ASSERT_TRUE(o.shown());
  const QRect frame = o.panel()->geometry();
  EXPECT_EQ(frame.width(), 210);
  EXPECT_EQ(frame.right() + 1, Overlay::available().right() + 1 - 24);
  EXPECT_EQ(frame.top(), Overlay::available().top() + 24);
  // Its dot breathes while shown and stops with the panel.
  EXPECT_TRUE(o.panel()->view()->dot(OverlaySize::compact)->isAnimating());
  o.status(State::healthy);
  EXPECT_FALSE(o.shown());
  EXPECT_FALSE(o.panel()->view()->dot(OverlaySize::compact)->isAnimating());
  // An auto-hidden overlay comes back the instant trouble starts.
  o.status(State::degraded);
  EXPECT_TRUE(o.shown());
}

TEST(OverlayController, IncidentResizesAroundTheNearestCornerAndLatencyNeverDoes) {
  Overlay o;
  o.start();
  o.status(State::degraded);
  const QRect compact = o.panel()->geometry();

  o.status(State::incident);
  const QRect expanded = o.panel()->geometry();
  EXPECT_EQ(expanded.width(), 268);
  EXPECT_GT(expanded.height(), compact.height());
  EXPECT_EQ(expanded.right(), compact.right());  // top-right: right and top edges stay
  EXPECT_EQ(expanded.top(), compact.top());
  const auto layout = o.controller->lastAppliedLayout();

  o.status(State::incident, 412.9);  // only the figures move
  EXPECT_EQ(o.panel()->geometry(), expanded);
  EXPECT_EQ(o.controller->lastAppliedLayout(), layout);

  o.status(State::degraded);
  EXPECT_EQ(o.panel()->geometry(), compact);

  // A server leg appearing changes the layout even at the same size.
  o.status(State::degraded, 23.4, true);
  EXPECT_GT(o.panel()->geometry().height(), compact.height());
  EXPECT_EQ(o.panel()->geometry().top(), compact.top());

  // Expanded with a measurable server: its chart comes with the second
  // sample, and the panel grows for it, keeping its corner.
  o.rig.model->prefs().setOverlaySize(OverlaySize::expanded);
  o.status(State::degraded, 23.4, true, true);
  const QRect oneSample = o.panel()->geometry();
  o.status(State::degraded, 24.4, true, true);
  const QRect twoSamples = o.panel()->geometry();
  EXPECT_EQ(twoSamples.height(), oneSample.height() + 42 + 11);  // chart and spacing
  EXPECT_EQ(twoSamples.right(), oneSample.right());
  EXPECT_EQ(o.panel()->view()->fittingSize(), twoSamples.size());
}

TEST(OverlayController, OpacityAndClickThroughOnEveryPass) {
  Overlay o;
  o.start();
  o.status(State::degraded);
  struct Case {
    double stored, drawn;
  } cases[] = {{0.5, 0.5}, {0.05, 0.2}, {3.0, 1.0}, {std::numeric_limits<double>::quiet_NaN(), 1.0}};
  for (const auto& c : cases) {
    o.rig.model->prefs().setOverlayOpacity(c.stored);
    EXPECT_NEAR(o.panel()->windowOpacity(), c.drawn, 0.01) << c.stored;
  }
  o.rig.model->prefs().setOverlayOpacity(0.05);
  EXPECT_EQ(o.rig.model->prefs().overlayOpacity(), 0.05);  // stored as written

  EXPECT_TRUE(o.transparentForInput());
  o.rig.model->prefs().setClickThrough(false);
  EXPECT_FALSE(o.transparentForInput());
  EXPECT_TRUE(o.panel()->isVisible());  // toggled live, the window stays
  o.rig.model->prefs().setClickThrough(true);
  EXPECT_TRUE(o.transparentForInput());
}

// The same drag on a desktop that tells when Alt goes down or up and on one
// that must be asked: with the first nothing asks on a timer.
TEST(OverlayController, AltMakesAClickThroughPanelDraggableAndTheDropIsSaved) {
  for (const bool tells : {true, false}) {
    SCOPED_TRACE(tells ? "told" : "polled");
    Overlay o;
    o.desktop.tellsAlt = tells;
    o.start();
    o.status(State::degraded);
    ASSERT_TRUE(o.transparentForInput());
    o.desktop.setAlt(true);
    ASSERT_TRUE(waitFor([&] { return !o.transparentForInput(); }));

    OverlayPanel* panel = o.panel();
    const QPoint start = panel->pos();
    const QPoint grab = panel->mapToGlobal(QPoint(20, 20));
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
      QMouseEvent e(type, panel->mapFromGlobal(global), global,
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::AltModifier);
      QCoreApplication::sendEvent(panel, &e);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    send(QEvent::MouseMove, grab + QPoint(-150, 90), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grab + QPoint(-150, 90), Qt::NoButton);
    EXPECT_EQ(panel->pos(), start + QPoint(-150, 90));
    // Click-through again at once, although Alt is still down.
    EXPECT_TRUE(o.transparentForInput());
    const int asked = o.desktop.altAsked;
    qt::testing::spinFor(3 * OverlayController::kAltPollMs);
    EXPECT_TRUE(o.transparentForInput());
    if (tells) EXPECT_EQ(o.desktop.altAsked, asked);
    else EXPECT_GT(o.desktop.altAsked, asked);

    // Released and pressed anew: clickable again; hidden: no longer followed.
    o.desktop.setAlt(false);
    qt::testing::spinFor(3 * OverlayController::kAltPollMs);  // long enough for a poll to see it
    o.desktop.setAlt(true);
    ASSERT_TRUE(waitFor([&] { return !o.transparentForInput(); }));
    o.desktop.setAlt(false);
    ASSERT_TRUE(waitFor([&] { return o.transparentForInput(); }));

    // The top-left reaches the preferences after the save delay.
    const QPoint dropped = panel->pos();
    ASSERT_TRUE(waitFor([&] { return o.rig.store->values.count("overlay.positionX") > 0; }));
    EXPECT_EQ(o.rig.store->values["overlay.positionX"], std::to_string(dropped.x()));
    EXPECT_EQ(o.rig.store->values["overlay.positionY"], std::to_string(dropped.y()));

    o.status(State::healthy);  // auto-hidden
    ASSERT_FALSE(o.shown());
    EXPECT_EQ(o.desktop.altWatcher, nullptr);
    const int hiddenAsked = o.desktop.altAsked;
    qt::testing::spinFor(3 * OverlayController::kAltPollMs);
    EXPECT_EQ(o.desktop.altAsked, hiddenAsked);
  }
}

TEST(OverlayController, SwitchingOffDestroysThePanelAndOnPlacesItAtTheSavedPosition) {
  Overlay o({{"overlay.positionX", "100"}, {"overlay.positionY", "120"}});
  o.start();
  o.status(State::degraded);
  QPointer<OverlayPanel> first = o.panel();
  EXPECT_EQ(first->pos(), QPoint(100, 120) + QPoint(0, 0));

  o.rig.model->prefs().setOverlayEnabled(false);
  ASSERT_TRUE(waitFor([&] { return first.isNull(); }));
  EXPECT_EQ(o.desktop.stacking, nullptr);
  o.status(State::incident);  // nothing listens any more
  EXPECT_EQ(o.panel(), nullptr);

  o.rig.model->prefs().updateOverlayPosition(-5000, 40);  // off every screen
  o.rig.model->prefs().setOverlayEnabled(true);
  ASSERT_TRUE(waitFor([&] { return o.shown(); }));
  EXPECT_NE(o.panel(), first.data());
  EXPECT_EQ(o.panel()->pos().x(), Overlay::available().left() + 8);  // clamped at placement
  EXPECT_NE(o.desktop.stacking, nullptr);
}

// The card goes beneath our own open popup and our active window, when it
// is shown and at each restack notice; otherwise it is raised (nothing
// asked of stackBelow).
TEST(OverlayController, StaysBeneathOurPopupAndOurActiveWindowOnly) {
  Overlay o;
  o.start();
  QWidget popover(nullptr, Qt::Popup);
  popover.resize(324, 400);
  popover.show();
  const uint64_t popoverId = popover.winId();

  o.status(State::degraded);  // shown while the popover is open
  ASSERT_TRUE(o.shown());
  const uint64_t card = o.panel()->winId();
  using Calls = decltype(o.desktop.stackedBelow);
  EXPECT_EQ(o.desktop.stackedBelow, (Calls{{card, {popoverId}}}));

  popover.hide();
  QWidget logs;
  logs.show();
  const uint64_t logsId = logs.winId();
  o.desktop.active = 4242;  // a game
  o.desktop.stacking();
  EXPECT_EQ(o.desktop.stackedBelow.size(), 1u);  // raised instead

  o.desktop.active = logsId;
  o.desktop.stacking();
  EXPECT_EQ(o.desktop.stackedBelow.back(), (Calls::value_type{card, {logsId}}));
}

TEST(OverlayController, WithoutACompositorTheCardIsOpaqueAndRounded) {
  Overlay o;
  o.desktop.compositor = false;
  o.start();
  o.status(State::degraded);
  ASSERT_TRUE(o.shown());
  EXPECT_FALSE(o.panel()->translucent());
  EXPECT_TRUE(o.panel()->view()->opaque());
  EXPECT_FALSE(o.panel()->mask().isEmpty());
  EXPECT_FALSE(o.panel()->mask().contains(QPoint(0, 0)));  // a cut corner

  // A compositor that starts while the overlay is hidden gives a
  // translucent panel at the next show.
  o.status(State::healthy);
  o.desktop.compositor = true;
  o.status(State::degraded);
  EXPECT_TRUE(o.panel()->translucent());
}

}  // namespace
}  // namespace app::gui
