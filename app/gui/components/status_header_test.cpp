/*
 * Checks the status header's badge, pills, verdict and glow by handing it a Status and reading
 * back geometry, text or rendered pixels. Tests build their input with status() and change single
 * fields where a case needs it. Layout is read only after testing::settle() or testing::render(),
 * since setStatus() or a resize may move the children. The glow test follows state instead of
 * pixels, through showing, hiding and pausing.
 */
#include <gtest/gtest.h>

#include "core/present/shell/breathing.h"
#include "gui/components/breathing_glow.h"
#include "gui/components/capsule_label.h"
#include "gui/components/clamped_text.h"
#include "gui/components/status_header.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using present::Token;
using Tag = Verdict::CulpritTag;

// The culprit defaults to DNS even for a healthy state, so a test that finds the culprit pill
// hidden shows that the state hides it, not a missing culprit.
Status status(ConnectionState state, int64_t lossRun = 0, Tag culprit = Tag::dns) {
  Status s;
  s.state = state;
  s.currentLossRun = lossRun;
  s.verdict = Verdict{"Name lookups are timing out.", culprit};
  return s;
}

// The glow at its faintest (phase 1: no halo), so pixels show the badge only.
void quietGlow(StatusHeader& header) {
  header.glow()->setClock([] { return present::shell::kReferenceDateEpochMs + 2600; });
}

TEST(StatusHeaderWidget, BadgeIsRedOnlyInAnIncident) {
  const QColor red = color(Token::red), green = color(Token::green);
  struct Row {
    Status in;
    bool red;
  };
  // The connection state stays healthy here, so only netState can turn this badge red.
  Status down = status(ConnectionState::healthy);
  down.netState = NetworkStateKind::down;
  const Row rows[] = {{status(ConnectionState::healthy), false},
                      {status(ConnectionState::degraded, 2), false},
                      {status(ConnectionState::incident, 2), true},
                      {down, true}};
  for (const Row& r : rows) {
    StatusHeader header;
    quietGlow(header);
    header.setStatus(r.in);
    QImage image = testing::render(header, QSize(324, 80));
    QRect badge = header.badge()->geometry();
    EXPECT_EQ(badge.size(), QSize(34, 34));
    int reds = testing::countNear(image, badge, red, 2);
    int greens = testing::countNear(image, badge, green, 2);
    SCOPED_TRACE(reds);
    EXPECT_EQ(reds > 10, r.red);
    EXPECT_EQ(greens > 10, !r.red);
    // The expected colour needs more than 10 pixels, but the other must be missing altogether: one
    // green pixel within tolerance on a red badge fails the row.
    EXPECT_EQ(r.red ? greens : reds, 0);
  }
}

TEST(StatusHeaderWidget, HiddenPillsTakeNoRoom) {
  StatusHeader header;
  header.setStatus(status(ConnectionState::healthy));
  testing::settle(header, QSize(324, 80));
  EXPECT_TRUE(header.lossPill()->isHidden());
  EXPECT_TRUE(header.culpritPill()->isHidden());

  // Degraded, no loss: the culprit pill sits right after the title, with
  // no room kept for the hidden loss pill.
  header.setStatus(status(ConnectionState::degraded, 0, Tag::dns));
  testing::settle(header);
  EXPECT_TRUE(header.lossPill()->isHidden());
  ASSERT_FALSE(header.culpritPill()->isHidden());
  EXPECT_EQ(header.culpritPill()->text(), "DNS");
  QRect title = header.title()->geometry(), pill = header.culpritPill()->geometry();
  // QRect::right() is left + width - 1, so the 1 steps to the first pixel past the title and the 6
  // is the gap. A title at 60 and 100 wide has right() 159, which puts the pill at 166.
  EXPECT_EQ(pill.left(), title.right() + 1 + 6);
  EXPECT_EQ(pill.center().y(), title.center().y());

  // Paused: nothing is measured, so neither pill speaks for the network.
  Status paused = status(ConnectionState::incident, 5, Tag::local);
  paused.monitoringPaused = true;
  header.setStatus(paused);
  testing::settle(header);
  EXPECT_EQ(header.title()->text(), "Recording paused");
  EXPECT_TRUE(header.lossPill()->isHidden());
  EXPECT_TRUE(header.culpritPill()->isHidden());
  EXPECT_FALSE(header.glow()->isActive());
}

TEST(StatusHeaderWidget, PillsMoveUnderTheTitleRatherThanSqueezeIt) {
  StatusHeader header;
  header.setStatus(status(ConnectionState::incident, 3, Tag::dns));
  testing::settle(header, QSize(700, 80));
  QRect title = header.title()->geometry();
  EXPECT_EQ(header.lossPill()->geometry().center().y(), title.center().y());
  EXPECT_EQ(header.title()->linesAt(title.width()).front(), "DNS lookups failing");

  // The height depends on the width, so it is asked for again at 240, where the pills no longer
  // fit beside the title.
  header.resize(240, header.heightForWidth(240));
  testing::settle(header);
  title = header.title()->geometry();
  EXPECT_EQ(header.title()->linesAt(title.width()).front(), "DNS lookups failing");
  EXPECT_GT(header.lossPill()->geometry().top(), title.bottom());
  EXPECT_EQ(header.culpritPill()->geometry().top(), header.lossPill()->geometry().top());
}

TEST(StatusHeaderWidget, VerdictWrapsToAtMostTwoLines) {
  StatusHeader header;
  Status s = status(ConnectionState::degraded);
  s.verdict.text =
      "Packets to the game server are being delayed somewhere past your provider; the local "
      "network and the internet controls look fine, so this is most likely on the remote side.";
  header.setStatus(s);
  testing::settle(header, QSize(324, 100));
  header.resize(324, header.heightForWidth(324));
  testing::settle(header);
  ClampedText* verdict = header.verdict();
  QStringList lines = verdict->linesAt(verdict->width());
  // Stops the test on a wrong count, because back() below needs a line to read.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…")));
  EXPECT_LE(verdict->geometry().right(), 324 - 16);
  EXPECT_EQ(verdict->height(), verdict->heightForWidth(verdict->width()));
}

TEST(StatusHeaderWidget, GlowBreathesOnlyWhileMonitoringAndShown) {
  StatusHeader header;
  header.setStatus(status(ConnectionState::healthy));
  // isActive() follows the status alone, while isRunning() also needs the header to be shown.
  EXPECT_TRUE(header.glow()->isActive());
  EXPECT_FALSE(header.glow()->isRunning());  // not shown yet
  testing::settle(header, QSize(324, 80));
  EXPECT_TRUE(header.glow()->isRunning());
  header.hide();
  EXPECT_FALSE(header.glow()->isRunning());
  header.show();
  EXPECT_TRUE(header.glow()->isRunning());
  Status paused = status(ConnectionState::healthy);
  paused.monitoringPaused = true;
  header.setStatus(paused);
  EXPECT_FALSE(header.glow()->isActive());
  EXPECT_FALSE(header.glow()->isRunning());
}

}  // namespace
}  // namespace app::gui
