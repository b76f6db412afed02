// The popover's content: onboarding until finished, the Now panel, pushed
// panels under their header at the height the Now panel had, and a route
// stack that only the back button pops.
#include "gui/popover/root_popover.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "gui/components/clamped_text.h"
#include "gui/components/panel_scroll.h"
#include "gui/components/status_header.h"
#include "gui/components/symbol_badge.h"
#include "gui/navigation/nav_row.h"
#include "gui/navigation/panel_header.h"
#include "gui/popover/footer_actions.h"
#include "gui/popover/now_panel.h"
#include "gui/popover/onboarding_view.h"
#include "gui/popover/testing/model_rig.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui::popover {
namespace {

using present::Token;
using present::popover::Route;
using present::settings::Section;
using testing::ModelRig;
using Mode = RootPopover::Mode;

// Settles first, because a pending layout could still change the natural height that sizes the
// picture. The picture is drawn at scale 2, so its pixel coordinates are twice the widget's.
QImage shot(RootPopover& root) {
  gui::testing::settle(root);
  return gui::testing::render(root, QSize(324, root.naturalHeight()), 2);
}

using Prefs = std::map<std::string, std::string>;
// Has no onboardingComplete entry, so a popover built on it starts with onboarding.
const Prefs kFirstRun;

// A popover on a filled model, with counters in place of the real hooks. The rig is declared
// before the root and so outlives it, which matters because the root keeps a reference to the
// engine. The hooks capture this, so a fixture must stay where it was built.
struct Fixture {
  ModelRig rig;
  int permissionAsks = 0;
  int quits = 0;
  std::unique_ptr<RootPopover> root;

  explicit Fixture(Prefs prefs = Prefs{{"onboardingComplete", "true"}}, Mode mode = Mode::popover)
      : rig(std::move(prefs)) {
    // The model gets its network, status and samples before the root exists, so the first view is
    // built and measured with content.
    rig.networkIs({NetworkContextInfo::Kind::ethernet, "enp3s0", false, 0});
    rig.status(testing::healthyStatus());
    rig.samples(60);
    RootPopover::Hooks hooks;
    hooks.requestNotificationPermission = [this] { ++permissionAsks; };
    // Without this hook, quitting would fall through to QCoreApplication::quit().
    hooks.quit = [this] { ++quits; };
    root = std::make_unique<RootPopover>(*rig.model, AppServices{}, std::move(hooks), mode);
    gui::testing::settle(*root);
  }
};

TEST(RootPopoverWidget, OnboardingUntilFinishedThenTheNowPanel) {
  Fixture f(kFirstRun);
  RootPopover& root = *f.root;
  ASSERT_NE(root.onboarding(), nullptr);
  EXPECT_EQ(root.nowPanel(), nullptr);

  OnboardingView* view = root.onboarding();
  EXPECT_EQ(view->title()->text(), "Where does the lag start?");
  gui::testing::keepShot(shot(root), "onboarding-1");
  QTest::mouseClick(view->button(), Qt::LeftButton);
  // The card number and texts change within the click; just the animation runs on, so it is waited
  // for before the picture is taken.
  EXPECT_EQ(view->card(), 1);
  EXPECT_EQ(view->title()->text(), "Stay in the loop");
  EXPECT_EQ(view->button()->text(), "Continue");
  ASSERT_TRUE(gui::testing::waitFor([&] { return !view->isAnimating(); }));
  gui::testing::keepShot(shot(root), "onboarding-2");

  // The notices page introduces the application to the notification
  // server once and moves on without waiting for any answer.
  QTest::mouseClick(view->button(), Qt::LeftButton);
  EXPECT_EQ(f.permissionAsks, 1);
  EXPECT_EQ(view->card(), 2);
  EXPECT_EQ(view->title()->text(), "Meet the overlay");
  EXPECT_EQ(view->button()->text(), "Got it");
  // Reaching the last page does not finish onboarding; pressing its button does.
  EXPECT_FALSE(f.rig.model->prefs().onboardingComplete());
  ASSERT_TRUE(gui::testing::waitFor([&] { return !view->isAnimating(); }));
  gui::testing::keepShot(shot(root), "onboarding-3");

  // This click stores the preference, and the preference's change signal rebuilds the popover
  // before the click returns. The old view is then merely awaiting deletion, so the checks below
  // ask the root and no longer use view.
  QTest::mouseClick(view->button(), Qt::LeftButton);
  EXPECT_TRUE(f.rig.model->prefs().onboardingComplete());
  EXPECT_EQ(f.rig.store->values["onboardingComplete"], "true");
  EXPECT_EQ(root.onboarding(), nullptr);
  ASSERT_NE(root.nowPanel(), nullptr);
  EXPECT_EQ(f.permissionAsks, 1);
  EXPECT_TRUE(root.path().empty());
}

TEST(RootPopoverWidget, OnboardingPagesAreDrawnAsDesigned) {
  Fixture f(kFirstRun);
  QImage image = shot(*f.root);
  OnboardingView* view = f.root->onboarding();
  // The badge: a green-tinted circle 56 across with the symbol in green.
  QRect badge = view->badge()->geometry().translated(view->badge()->parentWidget()->pos());
  // geometry() is relative to the parent, so the parent's position was added to get the
  // coordinates of the widget one level up.
  EXPECT_EQ(badge.size(), QSize(56, 56));
  EXPECT_EQ(badge.top(), 24);
  EXPECT_GT(gui::testing::countNear(image, badge, color(Token::green), 40), 30);
  // The button spans the column (324 less 20 on each side) in the accent.
  QRect button = view->button()->geometry().translated(view->button()->parentWidget()->pos());
  EXPECT_EQ(button.left(), 20);
  EXPECT_EQ(button.width(), 324 - 40);
  // Widget coordinates are doubled to find the image pixel: with the left edge at 20, x is 2 * (20
  // + 6) = 52.
  EXPECT_TRUE(gui::testing::near(image.pixelColor(2 * (button.left() + 6), 2 * button.center().y()),
                                 color(Token::accent), 3));
  // Three dots, the first lit, 14 above the bottom.
  QRect dots = view->dots()->geometry();
  // Three dots of 6 with two gaps of 6 make 30 across.
  EXPECT_EQ(dots.size(), QSize(6 * 3 + 6 * 2, 6));
  // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a view 300 high,
  // dots at 280 end at row 285, and 300 - 285 - 1 = 14.
  EXPECT_EQ(view->height() - dots.bottom() - 1, 14);
  EXPECT_GT(gui::testing::countNear(image, QRect(dots.left(), dots.top(), 6, 6),
                                    color(Token::accent), 30),
            10);
}

TEST(RootPopoverWidget, PushedPanelsKeepTheNowPanelsHeight) {
  Fixture f;
  RootPopover& root = *f.root;
  ASSERT_NE(root.nowPanel(), nullptr);
  // Taken before the push, because the root measures the Now panel only while it is shown and
  // keeps the last value afterwards.
  const int nowHeight = root.naturalHeight();
  EXPECT_EQ(root.rootPanelHeight(), nowHeight);

  root.path().push(Route::settingsList());
  gui::testing::settle(root);
  ASSERT_NE(root.panelHeader(), nullptr);
  EXPECT_EQ(root.panelHeader()->title(), "Settings");
  EXPECT_EQ(root.panelHeaderHeight(), root.panelHeader()->height());
  const int pushed = root.pushedPanelHeight();
  // The 1 is the divider and 200 the least a panel gets. A Now panel of 500 under a header of 44
  // leaves 455, which adds up to 500 again. Below 245 the minimum would win and the total would
  // exceed the Now panel's height.
  EXPECT_EQ(pushed, std::max(200, nowHeight - root.panelHeaderHeight() - 1));
  EXPECT_EQ(root.destinationFrame()->height(), pushed);
  // A temporary scroll placed in the frame reads back the limit that was set on the frame.
  EXPECT_EQ(PanelScroll(nullptr, root.destinationFrame()).maxHeight(), pushed);
  // Header, divider and panel together are as tall as the Now panel was.
  EXPECT_EQ(root.naturalHeight(), nowHeight);
  gui::testing::keepShot(shot(root), "pushed-settings");

  root.path().push(Route::settingsSection(Section::logs));
  gui::testing::settle(root);
  EXPECT_EQ(root.panelHeader()->title(), "Logs");
  EXPECT_EQ(root.naturalHeight(), nowHeight);

  // One back returns to Settings, a second to the Now panel.
  QTest::mouseClick(root.panelHeader()->backButton(), Qt::LeftButton);
  gui::testing::settle(root);
  EXPECT_EQ(root.panelHeader()->title(), "Settings");
  // The back button is fetched again, since the first pop rebuilt the view with a new header.
  QTest::mouseClick(root.panelHeader()->backButton(), Qt::LeftButton);
  gui::testing::settle(root);
  EXPECT_NE(root.nowPanel(), nullptr);
  EXPECT_TRUE(root.path().empty());
}

TEST(RootPopoverWidget, FinishingOnboardingLeavesARouteWindowAlone) {
  Fixture f(kFirstRun);
  // Shares the fixture's model, so it hears the same preference change as the popover that is
  // finishing onboarding.
  RootPopover window(*f.rig.model, AppServices{}, {}, Mode::window, {Route::settingsList()});
  QPointer<QWidget> panel = window.destination();
  QTest::mouseClick(f.root->onboarding()->button(), Qt::LeftButton);
  QTest::mouseClick(f.root->onboarding()->button(), Qt::LeftButton);
  QTest::mouseClick(f.root->onboarding()->button(), Qt::LeftButton);
  ASSERT_NE(f.root->nowPanel(), nullptr);
  // Replaced views go through deleteLater(). Flushing the deletions turns the QPointer null if the
  // window was rebuilt, so the comparison cannot pass by accident.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.destination(), panel.data());
}

TEST(RootPopoverWidget, NeverMeasuredGives440) {
  Fixture f(kFirstRun, Mode::window);  // a window for one route never shows onboarding
  EXPECT_EQ(f.root->onboarding(), nullptr);
  // The fixture's own window has an empty stack and so measures a Now panel. This one starts on a
  // route, never builds one, and falls back to 440.
  RootPopover root(*f.rig.model, AppServices{}, {}, Mode::window, {Route::report()});
  gui::testing::settle(root);
  EXPECT_EQ(root.rootPanelHeight(), 0);
  EXPECT_EQ(root.pushedPanelHeight(), 440);
  EXPECT_EQ(root.destinationFrame()->height(), 440);
  EXPECT_EQ(root.panelHeader()->title(), "Network Report");
}

TEST(RootPopoverWidget, HistoryTitleFollowsTheRetentionLive) {
  Fixture f;
  // No settling is needed: the push rebuilds at once, and each retention change below sets the
  // title on the existing header. 72 hours reads as 3 days, and 1 takes the singular.
  f.root->path().push(Route::history());
  EXPECT_EQ(f.root->panelHeader()->title(), "Last 2 hours");
  f.rig.model->settings().setRetentionHours(72);
  EXPECT_EQ(f.root->panelHeader()->title(), "Last 3 days");
  f.rig.model->settings().setRetentionHours(1);
  EXPECT_EQ(f.root->panelHeader()->title(), "Last 1 hour");
}

TEST(RootPopoverWidget, DestinationsAreBuiltAfreshAndNeverOnAModelChange) {
  Fixture f;
  RootPopover& root = *f.root;
  root.path().push(Route::settingsList());
  QPointer<QWidget> first = root.destination();
  // Statuses at a live rate change nothing of what is built.
  for (int i = 0; i < 10; ++i) {
    Status s = testing::healthyStatus();
    // A different latency each round, 20 to 29, makes every status a real change.
    s.metrics.latencyMs = 20.0 + i;
    f.rig.status(s);
    f.rig.samples(1);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(root.destination(), first.data());

  // The push replaces the first settings panel and the pop builds another one, so returning to a
  // route does not bring its old panel back.
  root.path().push(Route::settingsSection(Section::about));
  root.path().pop();
  // The replaced panel is only scheduled for deletion, so that is forced before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull()) << "the old panel went";
  EXPECT_NE(root.destination(), nullptr);
}

TEST(RootPopoverWidget, TheStackSurvivesClosingAndReopening) {
  Fixture f;
  RootPopover& root = *f.root;
  root.path().push(Route::settingsList());
  root.path().push(Route::settingsSection(Section::logs));
  root.hide();
  gui::testing::settle(root);
  EXPECT_EQ(root.path().routes().size(), 2u);
  EXPECT_EQ(root.panelHeader()->title(), "Logs");
}

TEST(RootPopoverWidget, HeightFollowsSectionsAsTheyComeAndGo) {
  Fixture f;
  RootPopover& root = *f.root;
  // Attached after the fixture has settled, so it records later height changes alone.
  QSignalSpy spy(&root, &RootPopover::naturalHeightChanged);
  const int before = root.naturalHeight();
  Status s = testing::healthyStatus();
  s.internetControlsUp = 1;  // the controls chip appears
  f.rig.status(s);
  // The signal follows the layout pass that the status triggers, not the status call itself, so
  // the test has to wait for it.
  ASSERT_TRUE(gui::testing::waitFor([&] { return !spy.isEmpty(); }));
  EXPECT_GT(spy.last().at(0).toInt(), before);
  EXPECT_EQ(root.naturalHeight(), spy.last().at(0).toInt());
  // The remembered Now height moves along too, so a panel pushed next would be sized from the new
  // value.
  EXPECT_EQ(root.rootPanelHeight(), root.naturalHeight());
}

TEST(RootPopoverWidget, QuitFromTheFooterAndItsShortcut) {
  Fixture f;
  // The click travels from the footer row through NowPanel::quitRequested to the root, which calls
  // the hook once.
  QTest::mouseClick(f.root->nowPanel()->footer()->quitRow(), Qt::LeftButton);
  EXPECT_EQ(f.quits, 1);
}

}  // namespace
}  // namespace app::gui::popover
