// The Now panel offscreen over a hand-fed model: which sections show in
// each state, that they follow the model in place, and what its rows and
// footer do.
#include "gui/popover/now_panel.h"

#include <gtest/gtest.h>

#include <QTest>

#include "gui/components/capsule_label.h"
#include "gui/components/clamped_text.h"
#include "gui/components/internet_controls_chip.h"
#include "gui/components/metric_tiles.h"
#include "gui/components/network_chip.h"
#include "gui/components/sparkline.h"
#include "gui/components/stat_tile.h"
#include "gui/components/status_header.h"
#include "gui/navigation/nav_row.h"
#include "gui/navigation/route_stack.h"
#include "gui/popover/activity_card.h"
#include "gui/popover/footer_actions.h"
#include "gui/popover/recap_card.h"
#include "gui/popover/testing/model_rig.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui::popover {
namespace {

using present::Token;
using present::popover::CardChoice;
using present::popover::Route;
using testing::ModelRig;

// The window test expects the same 324 from the popover host, so wrapping and heights here match
// what the popover shows.
constexpr int kWidth = 324;

// Fixes the width first, because the wrapped texts make the height depend on it. The height is
// asked for after settling, so a section that has just come or gone is counted in the picture.
QImage renderPanel(NowPanel& panel) {
  panel.setFixedWidth(kWidth);
  gui::testing::settle(panel);
  return gui::testing::render(panel, QSize(kWidth, panel.heightForWidth(kWidth)), 2);
}

// The panel keeps references to the model and the route stack. It is declared last so that it is
// destroyed first, while both still exist; keep that order when adding members.
struct Fixture {
  ModelRig rig;
  RouteStack path;
  std::unique_ptr<NowPanel> panel;

  // The model is filled before a panel exists. A test that feeds the rig before make() checks how
  // the panel is first built, and one that feeds it afterwards checks the update in place.
  Fixture() {
    rig.networkIs({NetworkContextInfo::Kind::wifi, "Home Fibre 5G", false, -58});
    rig.status(testing::healthyStatus());
    rig.samples(120);
  }
  // The first render also leaves the panel shown. That matters because a hidden panel puts off its
  // updates, and the tests read sections right after changing the model.
  NowPanel& make() {
    panel = std::make_unique<NowPanel>(*rig.model, path);
    renderPanel(*panel);
    return *panel;
  }
  // Asks the strip, since the strip carries the section's spacing and has to go with it.
  // isVisible() is true only while the ancestors are shown too, so this needs a panel that make()
  // has shown.
  bool shown(QWidget* section) const { return panel->strip(section)->isVisible(); }
};

// The baseline the other tests depart from: 120 samples, a Wi-Fi network and a healthy status,
// with no sessions and no custom target.
TEST(NowPanelWidget, HealthyHidesTheControlsChip) {
  Fixture f;
  NowPanel& p = f.make();
  gui::testing::keepShot(renderPanel(p), "now-healthy");
  EXPECT_EQ(p.header()->look().title, "Network healthy");
  EXPECT_TRUE(f.shown(p.networkChip()));
  EXPECT_FALSE(f.shown(p.controlsChip())) << "2 of 2 answer while healthy";
  EXPECT_FALSE(f.shown(p.activityCard())) << "no activity, no finished session";
  EXPECT_TRUE(f.shown(p.sparkline()));
  EXPECT_EQ(p.look().sparklineColor, Token::green);
  EXPECT_EQ(p.tiles()->tile(0)->value(), QString("23ms"));
  EXPECT_EQ(p.footer()->pauseRow()->titleText()->text(), "Pause recording");
  EXPECT_EQ(p.footer()->pauseRow()->rightText()->text().toStdString(), "on \u00b7 1h 2m");
  // Stops the test when the count is wrong, since the lines below index the vector and would read
  // past its end.
  ASSERT_EQ(p.navRows().size(), 4u);
  EXPECT_EQ(p.navRows()[0]->title(), "History");
  EXPECT_EQ(p.navRows()[1]->title(), "Session Preflight");
  EXPECT_EQ(p.navRows()[2]->title(), "Network Report");
  EXPECT_EQ(p.navRows()[3]->title(), "Settings");
}

TEST(NowPanelWidget, DegradedShowsTheControlsChipInPlace) {
  Fixture f;
  NowPanel& p = f.make();
  // Measured while the controls chip is still hidden, as the base for the growth checked at the
  // end.
  const int before = p.heightForWidth(kWidth);
  // These two pointers are compared again after the update: the panel must change its sections in
  // place, because a rebuilt section would leave holders of the old pointer dangling.
  StatusHeader* header = p.header();
  InternetControlsChip* chip = p.controlsChip();

  Status s = testing::healthyStatus();
  s.state = ConnectionState::degraded;
  s.metrics = Metrics{148.6, 31.3, 1.6};
  s.verdict = Verdict{"Latency spikes on your Wi-Fi; the router is slow to answer.",
                      Verdict::CulpritTag::local};
  s.currentLossRun = 2;
  // One control of two answers, which the chip spells out as "1/2 reachable".
  s.internetControlsUp = 1;
  f.rig.status(s);
  f.rig.samples(40, 140);
  QImage image = renderPanel(p);
  gui::testing::keepShot(image, "now-degraded");

  EXPECT_EQ(p.header(), header);
  EXPECT_EQ(p.controlsChip(), chip);
  EXPECT_EQ(p.header()->look().title, "Minor slowdown");
  EXPECT_TRUE(f.shown(p.controlsChip()));
  EXPECT_EQ(p.controlsChip()->look().count, "1/2 reachable");
  EXPECT_EQ(p.look().sparklineColor, Token::amber);
  EXPECT_EQ(p.tiles()->tile(1)->valueColor(), Token::redSoft);
  // The chip and the space under it: the panel grew by exactly that much
  // (the header's verdict and pills may add lines of their own).
  const int chipRoom = chip->height() + 10;
  EXPECT_GE(p.heightForWidth(kWidth) - before, chipRoom);
}

TEST(NowPanelWidget, IncidentByNetworkDownKeepsTheTilesOnTheRawState) {
  Fixture f;
  Status s = testing::healthyStatus();
  // Only the network state changes; the connection state stays as healthyStatus() set it. The
  // header and the chart must follow the network state, while tilesState still reports healthy.
  s.netState = NetworkStateKind::down;
  // The first figure has no value at all, which the tile shows as "---" and not as zero.
  s.metrics = Metrics{std::nullopt, 0, 100};
  s.verdict = Verdict{"Your router answers, but both internet controls stopped responding.",
                      Verdict::CulpritTag::ispOrUpstream};
  s.currentLossRun = 25;
  s.internetControlsUp = 0;
  // Fed before make(), so the panel has to come up in this state without having seen a healthy
  // one.
  f.rig.status(s);
  f.rig.samples(30, 400);
  NowPanel& p = f.make();
  QImage image = renderPanel(p);
  gui::testing::keepShot(image, "now-incident");
  EXPECT_EQ(p.look().tilesState, ConnectionState::healthy);
  EXPECT_EQ(p.look().sparklineColor, Token::red);
  EXPECT_EQ(p.header()->look().title, "ISP or upstream issue");
  EXPECT_TRUE(f.shown(p.controlsChip()));
  EXPECT_EQ(p.tiles()->tile(0)->value(), QString("---"));
  // The newest bars are drawn in red.
  const QRect spark = p.sparkline()->geometry().translated(p.strip(p.sparkline())->pos());
  // Moving the left edge by half the width keeps the right half: a chart 300 wide starting at x =
  // 12 is searched from x = 162. The newest samples are there, while older ones from the fixture
  // may keep another colour further left.
  EXPECT_GT(gui::testing::countNear(image, spark.adjusted(spark.width() / 2, 0, 0, 0),
                                    color(Token::red), 10),
            100);
}

// The test feeds no status between the click and the checks, so the paused flag, the texts and the
// command all have to follow from the click itself. The counts of 1 also catch a click that sends
// its command twice.
TEST(NowPanelWidget, PauseFromTheFooter) {
  Fixture f;
  NowPanel& p = f.make();
  QTest::mouseClick(p.footer()->pauseRow(), Qt::LeftButton);
  EXPECT_TRUE(f.rig.model->live().status().monitoringPaused);
  EXPECT_EQ(f.rig.sentCount<link::command::PauseMonitoring>(), 1u);
  QImage image = renderPanel(p);
  gui::testing::keepShot(image, "now-paused");
  EXPECT_EQ(p.header()->look().title, "Recording paused");
  EXPECT_EQ(p.footer()->pauseRow()->titleText()->text(), "Resume recording");
  EXPECT_EQ(p.footer()->pauseRow()->rightText()->text(), "paused");
  QTest::mouseClick(p.footer()->pauseRow(), Qt::LeftButton);
  EXPECT_FALSE(f.rig.model->live().status().monitoringPaused);
  EXPECT_EQ(f.rig.sentCount<link::command::ResumeMonitoring>(), 1u);
  EXPECT_EQ(p.footer()->pauseRow()->titleText()->text(), "Pause recording");
}

// Each state in which nothing is measured, as the application reaches it
// (the model's own operations and the link's events): the header names it
// with a grey badge, the tiles hold no figure, the chart is grey, and no
// green anywhere in the header.
TEST(NowPanelWidget, NothingMeasuredIsShownForWhatItIs) {
  // One state to reach. The function is a plain pointer, so the lambdas in the table cannot
  // capture anything and work solely on the rig they are given.
  struct Row {
    const char* shot;
    void (*reach)(ModelRig&);
    const char* title;
    const char* verdict;
  };
  const Row rows[] = {
      {"now-connecting", [](ModelRig& rig) { rig.client->onLinkChange(link::ConnectionLink::reconnecting); },
       "Connecting\u2026", "Waiting for the monitoring service."},
      {"now-service-missing",
       [](ModelRig& rig) {
         // Here the link drops first and the stop is reported second; the next row does it the
         // other way round. In both orders the reason for the stop must win over "Connecting…".
         rig.client->onLinkChange(link::ConnectionLink::reconnecting);
         rig.model->live().serviceStopped("zr-daemon was not found next to Korvanelle");
       },
       "Service not running", "zr-daemon was not found next to Korvanelle"},
      {"now-service-exited",
       [](ModelRig& rig) {
         // The leading "[zr-daemon] " must not reach the header: the expected verdict starts at
         // "fatal:".
         rig.model->live().serviceStopped("[zr-daemon] fatal: cannot create support folder: Permission denied");
         rig.client->onLinkChange(link::ConnectionLink::reconnecting);
       },
       "Service not running", "fatal: cannot create support folder: Permission denied"},
      {"now-icmp-refused",
       [](ModelRig& rig) {
         // What the service sent with ICMP refused, before it knew better.
         Status s = testing::healthyStatus();
         // These figures alone describe a network that is down, with a local culprit and total
         // loss. The measure block set below has to override them, so that neither the pills nor
         // the verdict blame the router.
         s.netState = NetworkStateKind::down;
         s.metrics = Metrics{std::nullopt, 0, 100};
         s.internetControlsUp = 0;
         s.verdict = Verdict{"Likely local network or router issue \u2014 the default gateway stopped responding.",
                             Verdict::CulpritTag::local};
         s.measureBlock = MeasureBlock::icmpNotPermitted;
         rig.status(s);
       },
       "Can't measure \u2014 ICMP is not permitted",
       "Fix: sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""},
      {"now-paused", [](ModelRig& rig) { rig.model->live().pauseMonitoring(); }, "Recording paused",
       "Nothing is measured until you resume."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.shot);
    // A new rig and panel for each row, so that a pause or a stopped service from one row cannot
    // colour the next.
    Fixture f;
    NowPanel& p = f.make();
    // Proves that the panel started out healthy, so what is checked below came from the row's own
    // step and replaced live figures.
    ASSERT_EQ(p.header()->look().title, "Network healthy");
    r.reach(f.rig);
    QImage image = renderPanel(p);
    gui::testing::keepShot(image, r.shot);
    EXPECT_EQ(p.header()->look().title, r.title);
    EXPECT_EQ(p.header()->verdict()->text().toStdString(), r.verdict);
    EXPECT_FALSE(p.header()->lossPill()->isVisible());
    EXPECT_FALSE(p.header()->culpritPill()->isVisible());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.tiles()->tile(i)->value(), QString("---")) << i;
    EXPECT_FALSE(f.shown(p.controlsChip()));
    EXPECT_EQ(p.look().sparklineColor, Token::neutral);
    const QRect header = p.header()->geometry();
    // A tolerance of 40 is wider than the 10 used to find red bars in the incident test. For a
    // check that expects nothing, the wider match is the stricter one: blended edge pixels of a
    // green shape count as well.
    EXPECT_EQ(gui::testing::countNear(image, header, color(Token::green), 40), 0)
        << "no green in the header";
    const QRect spark = p.sparkline()->geometry().translated(p.strip(p.sparkline())->pos());
    EXPECT_EQ(gui::testing::countNear(image, spark, color(Token::green), 40), 0)
        << "the chart is grey";
  }
}

// Resume brings the live header back at once; the service's next status
// carries on from there.
TEST(NowPanelWidget, ResumeIsLiveAgain) {
  Fixture f;
  NowPanel& p = f.make();
  f.rig.model->live().pauseMonitoring();
  EXPECT_EQ(p.header()->look().title, "Recording paused");
  f.rig.model->live().resumeMonitoring();
  EXPECT_EQ(p.header()->look().title, "Network healthy");
  // No new status has been fed since the pause, so this figure comes from what the model already
  // held.
  EXPECT_EQ(p.tiles()->tile(0)->value(), QString("23ms"));
}

// The note stays while the service says its store refuses writes, and goes
// when it says they succeed again.
TEST(NowPanelWidget, StoreNoteUntilWritesSucceed) {
  Fixture f;
  NowPanel& p = f.make();
  EXPECT_FALSE(p.storeNote()->isVisible());
  Status s = testing::healthyStatus();
  // The reason is carried as text and appended to the note's fixed sentence. The rest of the
  // status stays healthy, which separates a storage problem from a network problem.
  s.storeProblem = "disk full";
  f.rig.status(s);
  QImage image = renderPanel(p);
  gui::testing::keepShot(image, "now-store-full");
  EXPECT_TRUE(p.storeNote()->isVisible());
  EXPECT_EQ(p.storeNote()->text().toStdString(), "History is not being saved: disk full");
  EXPECT_EQ(p.header()->look().title, "Network healthy") << "the figures are still live";
  s.storeProblem.clear();
  f.rig.status(s);
  // Read straight after the status, without another render: the note has to go on the model's
  // signal.
  EXPECT_FALSE(p.storeNote()->isVisible());
}

TEST(NowPanelWidget, CardChoiceFollowsTheModel) {
  Fixture f;
  auto open = testing::finishedSession("open", "Valorant", 0, "");
  // Without an end time the session counts as still running, so the recap must pass over it
  // although it is first in the list.
  open.endTs.reset();
  f.rig.sessions({open, testing::finishedSession("A", "Counter-Strike 2", 75, "Two spikes."),
                  testing::finishedSession("B", "Discord", 95, "Calm.")});
  NowPanel& p = f.make();
  // The index refers to the whole list, not just to finished sessions: 0 is the open one, so "A"
  // is 1 and wins over "B" at 2.
  EXPECT_EQ(p.look().card, (CardChoice{CardChoice::Kind::recap, 1}));
  EXPECT_TRUE(p.recapCard()->isVisible());
  EXPECT_FALSE(p.activityCard()->isVisible());
  EXPECT_EQ(p.recapCard()->summary().id, "A");
  gui::testing::keepShot(renderPanel(p), "now-with-recap");

  // The recap card pushes its session.
  QTest::mouseClick(p.recapCard(), Qt::LeftButton);
  EXPECT_EQ(f.path.top(), Route::session("A"));

  // A custom target turns it into the realtime card, in place.
  f.rig.model->settings().setCustomTargetEnabled(true);
  // The finished sessions are still in the model, so this shows that an enabled custom target
  // takes precedence over a recap.
  EXPECT_EQ(p.look().card.kind, CardChoice::Kind::realtime);
  EXPECT_TRUE(p.activityCard()->isVisible());
  EXPECT_FALSE(p.recapCard()->isVisible());
  // Switched off before the list shrinks; left on, the realtime card would still be chosen and the
  // empty case below would not be reached.
  f.rig.model->settings().setCustomTargetEnabled(false);
  f.rig.sessions({open});
  EXPECT_EQ(p.look().card.kind, CardChoice::Kind::none);
  // With nothing to show the strip goes too, so no gap is left between the neighbouring sections.
  EXPECT_FALSE(p.strip(p.recapCard())->isVisible());
}

TEST(NowPanelWidget, ChartNeedsTwoSamples) {
  // Built by hand because Fixture already feeds 120 samples and a network, and this test needs the
  // states before either exists.
  ModelRig rig;
  rig.status(testing::healthyStatus());
  rig.samples(1);
  RouteStack path;
  NowPanel panel(*rig.model, path);
  renderPanel(panel);
  EXPECT_FALSE(panel.strip(panel.sparkline())->isVisible());
  EXPECT_FALSE(panel.strip(panel.networkChip())->isVisible()) << "no network measured yet";
  // Adds to the first sample, 1 + 1 = 2, which is just enough for the chart to appear.
  rig.samples(1);
  EXPECT_TRUE(panel.strip(panel.sparkline())->isVisible());
}

TEST(NowPanelWidget, RowsPushTheirRoutes) {
  Fixture f;
  NowPanel& p = f.make();
  // In the same order as navRows(), since the loop pairs the two by index.
  const Route want[] = {Route::history(), Route::preflight(), Route::report(),
                        Route::settingsList()};
  for (int i = 0; i < 4; ++i) {
    QTest::mouseClick(p.navRows()[i], Qt::LeftButton);
    EXPECT_EQ(f.path.top(), want[i]) << i;
  }
  // The stack stands alone here, with no view that swaps panels, so the panel stays in place and
  // all four clicks land. Each push adds to the last: four clicks, four routes.
  EXPECT_EQ(f.path.routes().size(), 4u) << "the panel only pushes";
}

TEST(NowPanelWidget, WhileHiddenItCatchesUpWhenShown) {
  Fixture f;
  NowPanel& p = f.make();
  // Hidden after a first render, so the header holds an old title that can be told apart from the
  // new one.
  p.hide();
  Status s = testing::healthyStatus();
  s.state = ConnectionState::incident;
  s.verdict = Verdict{"Name lookups are timing out.", Verdict::CulpritTag::dns};
  f.rig.status(s);
  EXPECT_EQ(p.header()->look().title, "Network healthy") << "nothing drawn while hidden";
  p.show();
  // show() delivers the show event before it returns, so the panel has caught up by this line
  // without the event loop running.
  EXPECT_EQ(p.header()->look().title, "DNS lookups failing");
  // The status still carries the healthy count of controls, so here it is the incident that brings
  // the chip out.
  EXPECT_TRUE(f.shown(p.controlsChip()));
}

// Texts that come from outside (a Wi-Fi name, a verdict, an application's
// label) are shown as the characters they hold, never read as markup.
TEST(NowPanelWidget, DataLabelsArePlainText) {
  Fixture f;
  f.rig.networkIs({NetworkContextInfo::Kind::wifi, "<img src=x>", false, -50});
  Status s = testing::healthyStatus();
  s.state = ConnectionState::degraded;
  s.verdict = Verdict{"<b>not bold</b>", Verdict::CulpritTag::local};
  f.rig.status(s);
  f.rig.sessions({testing::finishedSession("A", "<a href=x>Game</a>", 80, "<i>x</i>")});
  NowPanel& p = f.make();
  gui::testing::keepShot(renderPanel(p), "now-markup-labels");
  EXPECT_EQ(p.networkChip()->name()->text(), "<img src=x>");
  EXPECT_EQ(p.header()->verdict()->text(), "<b>not bold</b>");
  // The label sits between U+2068 and U+2069, the Unicode marks that isolate a run of text, so a
  // right-to-left name cannot reorder the words around it.
  EXPECT_EQ(p.recapCard()->title()->text().toStdString(), "Latest \u00b7 \u2068<a href=x>Game</a>\u2069");
  EXPECT_EQ(p.recapCard()->headline()->text(), "<i>x</i>");
}

}  // namespace
}  // namespace app::gui::popover
