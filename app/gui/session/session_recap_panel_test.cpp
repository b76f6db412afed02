/*
 * Runs the panel against a scripted service and file chooser and checks what the user would see.
 * With holdDetails set, requests wait until answerHeld(), which lets a test look at the loading
 * state first. open() builds and renders a panel, and rendering is what shows it and so sends the
 * request. Each test creates its rig before its panel, so the services outlive the panel that uses
 * them.
 */
#include "gui/session/session_recap_panel.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "gui/components/busy_indicator.h"
#include "gui/components/clamped_text.h"
#include "gui/components/panel_parts.h"
#include "gui/components/panel_scroll.h"
#include "gui/session/recap_parts.h"
#include "gui/session/session_timeline.h"
#include "gui/testing/panel_fixtures.h"
#include "gui/testing/panel_rig.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using namespace testing;
using present::Token;
using present::session::RecapState;
using Part = SessionRecapPanel::Part;

constexpr QSize kTall(324, 1600);
constexpr uint64_t kCallStart = kRigNow - 9 * kHourMs;

// Visible alone is not enough: a widget can be visible and still be squeezed to no height.
bool shown(QWidget* w) { return w->isVisible() && w->height() > 0; }

struct RecapRig : PanelRig {
  // Only "s-call" is known from the start; other ids have no detail until a test adds one.
  RecapRig() { service->sessionDetails["s-call"] = threeHourCall("s-call", kCallStart); }
  std::unique_ptr<SessionRecapPanel> open(const std::string& id) {
    auto panel = std::make_unique<SessionRecapPanel>(context(), id, kTall.height());
    render(*panel, kTall);
    return panel;
  }
};

TEST(SessionRecapPanel, BuildsTheRecapOfAThreeHourSession) {
  RecapRig rig;
  // Set before open(), or the answer could arrive before the loading state is checked.
  rig.service->holdDetails = true;
  auto panel = rig.open("s-call");
  EXPECT_EQ(panel->state(), RecapState::loading);
  EXPECT_TRUE(panel->loadingView()->isVisible());
  EXPECT_TRUE(panel->busyIndicator()->isSpinning());
  EXPECT_FALSE(panel->scroll()->isVisible());

  rig.service->answerHeld();
  // Rendered again after the answer, because the pixel check below needs the filled ring.
  QImage image = render(*panel, kTall);
  EXPECT_EQ(panel->state(), RecapState::ready);
  EXPECT_FALSE(panel->busyIndicator()->isSpinning()) << "no timer once hidden";
  EXPECT_EQ(panel->label()->text(), QStringLiteral("Team/Voice & <Co>"));
  EXPECT_EQ(panel->statusLine()->text(), QStringLiteral("Fair"));
  EXPECT_EQ(panel->statusLine()->color(), color(Token::amber));
  EXPECT_EQ(panel->changeLine()->text(), QStringLiteral("-5 vs previous session"));
  EXPECT_EQ(panel->changeLine()->color(), color(Token::amber));
  EXPECT_EQ(panel->tiles()->tiles()[0].value, "96.4%");
  EXPECT_EQ(panel->tiles()->tiles()[1].value, "41ms");
  EXPECT_EQ(panel->tiles()->tiles()[2].value, "0.3%");

  // The ring's arc starts at its top, in the score's colour (74: amber).
  ScoreRingView& ring = *panel->ring();
  // The ring's stroke is 8 wide and touches the widget's edge, so y = 4 is the middle of the band.
  // The tolerance of 30 allows for blending at the arc's start.
  const QPoint top = ring.mapTo(panel.get(), QPoint(ring.width() / 2, 4));
  EXPECT_TRUE(near(image.pixelColor(top), color(Token::amber), 30))
      << image.pixelColor(top).name().toStdString();

  EXPECT_TRUE(shown(panel->part(Part::timeline)));
  EXPECT_EQ(panel->timeline()->height(), SessionTimeline::kHeight);
  EXPECT_EQ(panel->legend()->labels(), (QStringList{"Latency", "Incident", "Marked lag"}));
  EXPECT_EQ(panel->insights()->text(1)->text(),
            QStringLiteral("Your router remained reachable while independent internet controls failed."));

  // Marked moments: the time of day and the nearest sample's figures, red
  // where that sample lost 2 % or more.
  ASSERT_EQ(panel->markerRowCount(), 3);
  EXPECT_EQ(panel->markerTime(0), QStringLiteral("13:48:20"));
  // Markers 0 and 1 cover both sides of the loss rule, plain text and red.
  EXPECT_EQ(panel->markerFiguresColor(0), color(Token::textLabel));
  EXPECT_EQ(panel->markerFiguresColor(1), color(Token::redSoft));
  EXPECT_TRUE(panel->markerFigures(1).endsWith(QStringLiteral("% loss")));
  EXPECT_EQ(panel->issueRowCount(), 2);
  EXPECT_TRUE(panel->cardButton()->isEnabled());
}

TEST(SessionRecapPanel, AFailedRequestOffersARetryInsteadOfWaitingForEver) {
  RecapRig rig;
  rig.service->holdDetails = true;
  // The service has no entry for this id, so the held request is answered with nothing.
  auto panel = rig.open("s-late");
  rig.service->answerHeld();  // failed, or timed out: nothing came back
  render(*panel, kTall);
  EXPECT_EQ(panel->state(), RecapState::failed);
  EXPECT_FALSE(panel->loadingView()->isVisible());
  EXPECT_FALSE(panel->busyIndicator()->isSpinning());
  EXPECT_TRUE(shown(panel->failureView()));

  // Added before the click, so the second request can succeed where the first failed.
  rig.service->sessionDetails["s-late"] = threeHourCall("s-late", kCallStart);
  panel->retryButton()->click();
  EXPECT_EQ(panel->state(), RecapState::loading);
  // One request from opening and one from the retry, which also shows that opening asked only
  // once.
  EXPECT_EQ(rig.service->sessionAsks.size(), 2u);
  rig.service->answerHeld();
  // No render is needed in between, as the answer's callback updates state and views directly.
  EXPECT_EQ(panel->state(), RecapState::ready);
  EXPECT_FALSE(panel->failureView()->isVisible());
}

TEST(SessionRecapPanel, WithoutSamplesOrEnoughDataItShowsLess) {
  RecapRig rig;
  SessionDetail bare = threeHourCall("s-bare", kCallStart);
  // The markers are left in place on purpose: their rows must survive without samples, only losing
  // their figures.
  bare.timeline.clear();
  bare.incidents.clear();
  bare.summary.enoughData = false;
  // A change of 0 gives no change line, while the missing end time makes the status read as live.
  bare.summary.scoreDelta = 0;
  bare.summary.endTs.reset();
  rig.service->sessionDetails["s-bare"] = bare;
  auto panel = rig.open("s-bare");
  // Details are not held here, so the test waits for the answer instead of releasing it.
  ASSERT_TRUE(waitFor([&] { return panel->state() == RecapState::ready; }));
  QImage image = render(*panel, kTall);
  EXPECT_FALSE(panel->part(Part::timeline)->isVisible());
  EXPECT_FALSE(panel->part(Part::issues)->isVisible());
  EXPECT_FALSE(panel->changeLine()->isVisible());
  EXPECT_EQ(panel->statusLine()->text(), QStringLiteral("Session live"));
  EXPECT_EQ(panel->tiles()->tiles()[0].value, "\u2014");
  ASSERT_EQ(panel->markerRowCount(), 3);
  EXPECT_TRUE(panel->markerFigures(0).isEmpty()) << "no sample to take figures from";
  // A grey ring without an arc: no amber, green or red at its top.
  ScoreRingView& ring = *panel->ring();
  // The same pixel as in the first test. A drawn arc would have the full grey there; the track has
  // only 0.13 of its opacity.
  const QPoint top = ring.mapTo(panel.get(), QPoint(ring.width() / 2, 4));
  EXPECT_FALSE(near(image.pixelColor(top), color(Token::textTertiary), 10))
      << "only the faint track";
}

TEST(SessionRecapPanel, ExportsAreDisabledWhileOneRunsAndFailuresSaySo) {
  RecapRig rig;
  auto panel = rig.open("s-call");
  ASSERT_TRUE(waitFor([&] { return panel->state() == RecapState::ready; }));
  // The chooser records the request and leaves it pending, so the export stays busy and both
  // buttons are disabled.
  panel->cardButton()->click();
  ASSERT_EQ(rig.chooser.requests.size(), 1u);
  // Characters unfit for a file name become dashes: "Team/Voice & <Co>" turns into "Team-Voice &
  // -Co-".
  EXPECT_EQ(rig.chooser.requests[0].suggestedName, "Korvanelle-Team-Voice & -Co--recap.png");
  EXPECT_FALSE(panel->cardButton()->isEnabled());
  EXPECT_FALSE(panel->reportButton()->isEnabled());
  // The folder does not exist, so the write fails after a name was chosen, which ends the busy
  // state and brings up the message.
  rig.chooser.pending[0]("/nonexistent-folder/card.png");
  render(*panel, kTall);
  EXPECT_TRUE(panel->reportButton()->isEnabled());
  EXPECT_TRUE(shown(panel->exportFailure()));
  EXPECT_EQ(rig.beeps, 0);

  // Closing the panel while the page's dialog is open loses nothing.
  QTemporaryDir dir;
  panel->reportButton()->click();
  ASSERT_EQ(rig.chooser.requests.size(), 2u);
  EXPECT_EQ(rig.chooser.requests[1].suggestedName, "Korvanelle-Team-Voice & -Co--2023-11-14.html");
  // Destroyed before the chooser answers, so finishing the save must not depend on the panel or
  // its detail.
  panel.reset();
  rig.chooser.pending[1](dir.filePath(QStringLiteral("page.html")).toStdString());
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("page.html"))));
}

}  // namespace
}  // namespace app::gui
