// The Session Preflight panel offscreen, over a real ReadinessCheck driven
// by a fast clock, a stand-in sample source and downloader, and the live
// model over a fake socket client.
#include "gui/readiness/preflight_panel.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "core/readiness/check_machine.h"
#include "gui/components/clamped_text.h"
#include "gui/components/panel_scroll.h"
#include "gui/components/stat_tile.h"
#include "gui/components/symbol_view.h"
#include "gui/navigation/route_stack.h"
#include "gui/readiness/preflight_parts.h"
#include "gui/report/report_panel.h"
#include "gui/shell/panel_factory.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"
#include "qt/live/engine_client.h"
#include "qt/readiness/readiness_check.h"
#include "qt/readiness/testing/fake_parts.h"
#include "qt/testing/engine_rig.h"

namespace app::gui {
namespace {

using namespace std::chrono_literals;
using present::Token;
using readiness::Phase;
using testing::countNear;
using testing::render;
using testing::waitFor;

// With the panel's padding of 18 on each side this leaves a column of 288, the width the geometry
// checks below expect.
constexpr int kWidth = 324;

// Wires a real check and a real panel to fakes. Members are destroyed in reverse order, so the
// panel goes before the check and the live model it refers to; keep them declared in this order.
struct Rig {
  qt::testing::EngineRig live;
  qt::EngineClient* engine = live.model.get();
  // Not owned: the check receives the downloader, and this pointer lets a test change its
  // behaviour between runs.
  qt::testing::FakeDownloader* downloader = nullptr;
  // What the next run's samples read.
  readiness::Sampling sampling = readiness::Sampling::echoes;
  // Idle and loaded latency in milliseconds; the defaults give an increase of 50.
  double idle = 20, loaded = 70;
  std::unique_ptr<qt::ReadinessCheck> check;
  std::unique_ptr<PreflightPanel> panel;

  explicit Rig(std::chrono::milliseconds tick = 1ms) {
    live.connect();
    qt::ReadinessParts check;
    check.tick = tick;
    // Captures the rig and reads its fields when a source is made, so a test can set them after
    // construction and before it starts the run.
    check.makeSampleSource = [this] {
      return std::make_unique<qt::testing::FakeSampleSource>(sampling, idle, loaded);
    };
    auto d = std::make_unique<qt::testing::FakeDownloader>();
    // Taken before the move below, which leaves d empty.
    downloader = d.get();
    check.downloader = std::move(d);
    // The paused flag of the model, as the application wires it; two of
    // two controls up.
    check.live = [model = engine] {
      return readiness::LiveFacts{model->live().status().monitoringPaused, 2, 2};
    };
    // The local parts are also called check and hide the member, hence the explicit this.
    this->check = std::make_unique<qt::ReadinessCheck>(std::move(check));
    openPanel();
  }
  // Stands for a new visit. When a panel is already open, the new one is built before the
  // assignment destroys the old, so for a moment both observe the check.
  void openPanel() {
    panel = std::make_unique<PreflightPanel>(*check, engine->live());
    // More than the 900 of the rendered image, so the scroll's own limit does not cut the column
    // short.
    PanelScroll::setPanelMaxHeight(panel.get(), 2000);
  }
  const PreflightPanel::Parts& parts() const { return panel->parts(); }
  // Besides giving pixels, this is how the tests bring the panel on screen: isVisible() on a part
  // can be true only afterwards, and only then does the panel report an outcome as shown.
  QImage image() { return render(*panel, QSize(kWidth, 900)); }
  // In the panel's coordinates, the same as those of image(), so the result can pick out an area
  // of that image.
  QRect placeOf(const QWidget* widget) const {
    return QRect(widget->mapTo(panel.get(), QPoint(0, 0)), widget->size());
  }
  // A failed or stopped check goes back to ready, so waiting for complete alone would run into the
  // time limit. In a later run this works because starting clears the old error.
  bool finished() const { return check->phase() == Phase::complete || check->errorMessage(); }
};

TEST(PreflightPanel, ReadyShowsTheInvitationTheButtonAndTheCaption) {
  Rig rig;
  // Rendered first: on a panel that was never shown, the checks for hidden sections would pass
  // whatever refresh() did.
  QImage image = rig.image();
  EXPECT_EQ(rig.parts().badge->symbolName(), "bolt.horizontal.circle.fill");
  EXPECT_EQ(rig.parts().badge->accent(), Token::green);
  EXPECT_EQ(rig.parts().title->text(), QStringLiteral("Ready for a session?"));
  EXPECT_EQ(rig.parts().subtitle->text(),
            QStringLiteral("Catch bufferbloat, Wi-Fi instability, and upstream trouble before "
                           "joining a game or call."));
  EXPECT_FALSE(rig.parts().progressBox->isVisible());
  EXPECT_FALSE(rig.parts().tilesRow->isVisible());
  EXPECT_FALSE(rig.parts().details->isVisible());
  EXPECT_FALSE(rig.parts().recommendationBox->isVisible());
  EXPECT_FALSE(rig.parts().errorBox->isVisible());
  EXPECT_EQ(rig.parts().button->text(), QStringLiteral("Run 8-Second Check"));
  EXPECT_TRUE(rig.parts().button->isEnabled());
  EXPECT_EQ(rig.parts().caption->text(),
            QStringLiteral("Uses up to 24 MB of temporary Cloudflare download traffic. Nothing is "
                           "uploaded or retained."));
  // The badge is centred and carries its green symbol.
  const QRect badge = rig.placeOf(rig.parts().badge);
  EXPECT_EQ(badge.size(), QSize(68, 68));
  // QRect::center() rounds down: a badge from 128 to 195 has its centre at 161, while half the
  // width is 162.
  EXPECT_NEAR(badge.center().x(), kWidth / 2, 1);
  // The disc behind the symbol is only a 10 % tint of the accent, so pixels near the full green
  // come from the symbol.
  EXPECT_GT(countNear(image, badge, color(Token::green), 40), 100);
  // The button spans the column.
  EXPECT_EQ(rig.placeOf(rig.parts().button).width(), kWidth - 2 * 18);
}

TEST(PreflightPanel, PausedMonitoringDisablesTheButton) {
  Rig rig;
  rig.engine->live().pauseMonitoring();
  rig.image();
  EXPECT_FALSE(rig.parts().button->isEnabled());
  QTest::mouseClick(rig.parts().button, Qt::LeftButton);
  // A disabled Qt button ignores the mouse, so run() is not even reached.
  EXPECT_EQ(rig.check->phase(), Phase::ready) << "a paused monitor starts no check";

  rig.engine->live().resumeMonitoring();
  // No render in between: the button must come back through statusChanged alone.
  EXPECT_TRUE(rig.parts().button->isEnabled());
  rig.parts().button->setFocus();
  QTest::keyClick(rig.parts().button, Qt::Key_Return);
  // Return goes through animateClick(), which clicks after a short delay, so the phase has to be
  // waited for.
  ASSERT_TRUE(waitFor([&] { return rig.check->phase() == Phase::baseline; }));
  EXPECT_FALSE(rig.parts().button->isEnabled()) << "disabled while it runs";

  // Paused mid-run: the check stops with its line.
  rig.engine->live().pauseMonitoring();
  // The check learns of the pause by asking its live facts, not from the panel, so the stop is
  // waited for too.
  ASSERT_TRUE(waitFor([&] { return rig.check->phase() == Phase::ready; }));
  rig.image();
  EXPECT_TRUE(rig.parts().errorBox->isVisible());
  EXPECT_EQ(rig.parts().error->text().toStdString(), readiness::kPausedError);
  // The phase is ready again, but the pause still holds the button.
  EXPECT_FALSE(rig.parts().button->isEnabled());
  EXPECT_FALSE(rig.parts().progressBox->isVisible());
}

TEST(PreflightPanel, ProgressFillsTheLineInTheAccent) {
  Rig rig(20ms);
  rig.image();
  // The figures are taken in the signal that reports 0.35, the moment the
  // check reports it, whatever the machine's speed.
  std::optional<double> fill, track;
  int accentPixels = -1;
  QString text;
  // Qt calls slots in the order they were connected. The panel connected its refresh() in its
  // constructor, so the line already holds the new progress when this runs.
  QObject::connect(rig.check.get(), &qt::ReadinessCheck::progressChanged, rig.panel.get(), [&] {
    // Compared with a tolerance because the progress is a floating-point value; once fill is set,
    // later signals are ignored.
    if (std::abs(rig.check->progress() - 0.35) > 1e-9 || fill) return;
    fill = rig.parts().progress->fillWidth();
    track = rig.parts().progress->width();
    text = rig.parts().progressText->text();
    // Only the line is painted, onto the popover's background, so no other green part of the panel
    // can enter the count.
    QImage line(rig.parts().progress->size(), QImage::Format_ARGB32_Premultiplied);
    line.fill(testing::popoverBackground());
    rig.parts().progress->render(&line);
    // Dividing the area by the line's height gives a length: 0.35 of 288 is about 101 pixels.
    accentPixels = countNear(line, line.rect(), color(Token::green), 8) / ProgressLine::kHeight;
  });
  QTest::mouseClick(rig.parts().button, Qt::LeftButton);
  rig.image();
  EXPECT_TRUE(rig.parts().progressBox->isVisible());
  EXPECT_EQ(rig.parts().title->text(), QStringLiteral("Testing your connection"));
  ASSERT_TRUE(waitFor([&] { return fill.has_value(); }, 30'000));
  EXPECT_EQ(*track, kWidth - 2 * 18);
  EXPECT_NEAR(*fill, 0.35 * *track, 0.01);
  // The looser tolerance allows for the round ends, which leave the corner pixels out of the
  // count.
  EXPECT_NEAR(accentPixels, 0.35 * *track, 4);
  EXPECT_EQ(text, QString::fromUtf8("Measuring idle latency…"));
  ASSERT_TRUE(waitFor([&] { return rig.check->phase() == Phase::load; }, 30'000));
  EXPECT_EQ(rig.parts().progressText->text(),
            QString::fromUtf8("Measuring latency under download pressure…"));
}

// Runs a whole check for each grade and compares all the parts that take its accent.
TEST(PreflightPanel, AGradedCheckShowsItsResultInTheAccent) {
  struct Case {
    readiness::Sampling sampling;
    double idle, loaded;
    Token accent;
    const char* title;
    const char* underLoad;
  };
  // Idle 20, loaded 70: increase 50, score 75, amber. Idle 20, loaded 22:
  // score 99, green. Idle 20, loaded 200: increase 180, score 55, red.
  for (const Case& c : {Case{readiness::Sampling::echoes, 20, 70, Token::amber,
                             "Playable with risk", "+50ms"},
                        Case{readiness::Sampling::status, 20, 22, Token::green, "Ready to play",
                             "+2ms"},
                        Case{readiness::Sampling::echoes, 20, 200, Token::redSoft,
                             "Fix this first", "+180ms"}}) {
    // A fresh rig for each case, so no result or accent carries over from the one before.
    Rig rig;
    rig.sampling = c.sampling;
    rig.idle = c.idle;
    rig.loaded = c.loaded;
    QTest::mouseClick(rig.parts().button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return rig.finished(); }, 30'000));
    QImage image = rig.image();
    // Stops here if the check failed, since result() is dereferenced below; the message prints the
    // check's error.
    ASSERT_EQ(rig.check->phase(), Phase::complete) << rig.check->errorText().toStdString();
    EXPECT_EQ(rig.parts().title->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(rig.parts().badge->symbolName(), "checkmark.shield.fill");
    EXPECT_EQ(rig.parts().badge->accent(), c.accent);
    EXPECT_GT(countNear(image, rig.placeOf(rig.parts().badge), color(c.accent), 40), 100);
    EXPECT_FALSE(rig.parts().progressBox->isVisible());
    EXPECT_TRUE(rig.parts().tilesRow->isVisible());
    // Idle is 20 in all three cases, so this tile stays the same while the one under load changes.
    EXPECT_EQ(rig.parts().tiles[1]->value(), QStringLiteral("20ms"));
    EXPECT_EQ(rig.parts().tiles[1]->label(), QStringLiteral("IDLE"));
    EXPECT_EQ(rig.parts().tiles[2]->value(), QString::fromUtf8(c.underLoad));
    EXPECT_EQ(rig.parts().tiles[2]->label(), QStringLiteral("UNDER LOAD"));
    EXPECT_EQ(rig.parts().detailIcons[0]->symbolName(), "waveform.path");
    EXPECT_EQ(rig.parts().detailLines[2]->text(), QStringLiteral("Test traffic: 24.0 MB"));
    // Compared with the check's own text: the panel must pass it on unchanged, whatever its
    // wording.
    EXPECT_EQ(rig.parts().recommendation->text().toStdString(), rig.check->result()->recommendation);
    // The extra parentheses keep the macro from splitting the braced value at its comma.
    EXPECT_EQ(rig.parts().recommendationBox->fill(), (present::Paint{c.accent, 0.08}));
    EXPECT_EQ(rig.parts().button->text(), QStringLiteral("Run Again"));
    EXPECT_EQ(rig.parts().button->accent(), c.accent);
    EXPECT_TRUE(rig.parts().button->isEnabled());
    // The note says when the check read the service's averaged latency.
    EXPECT_EQ(rig.parts().samplingNoteBox->isVisible(),
              c.sampling == readiness::Sampling::status);
    EXPECT_EQ(rig.parts().samplingNote->text().isEmpty(),
              c.sampling == readiness::Sampling::echoes);
  }
}

TEST(PreflightPanel, AFailedDownloadShowsTheErrorAndTheNextRunClearsIt) {
  Rig rig;
  // A download that delivers nothing is what makes this check fail.
  rig.downloader->bytes = 0;
  QTest::mouseClick(rig.parts().button, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return rig.finished(); }, 30'000));
  QImage image = rig.image();
  // A failure ends in ready and not in complete, so the title and button of the ready state return
  // beside the error.
  EXPECT_EQ(rig.check->phase(), Phase::ready);
  EXPECT_TRUE(rig.parts().errorBox->isVisible());
  EXPECT_EQ(rig.parts().error->text(),
            QStringLiteral("The controlled download could not start. Check connectivity and try "
                           "again."));
  // Looks only at the text's own area, so the amber icon beside it does not count.
  EXPECT_GT(countNear(image, rig.placeOf(rig.parts().error), color(Token::amber), 40), 20);
  EXPECT_FALSE(rig.parts().tilesRow->isVisible());
  EXPECT_EQ(rig.parts().title->text(), QStringLiteral("Ready for a session?"));
  EXPECT_EQ(rig.parts().button->text(), QStringLiteral("Run 8-Second Check"));

  rig.downloader->bytes = 24'000'000;
  QTest::mouseClick(rig.parts().button, Qt::LeftButton);
  // Checked without waiting: the click reaches run() directly, and the signal has refreshed the
  // panel before mouseClick() returns.
  EXPECT_FALSE(rig.parts().errorBox->isVisible()) << "cleared as the new run starts";
  ASSERT_TRUE(waitFor([&] { return rig.finished(); }, 30'000));
  EXPECT_EQ(rig.check->phase(), Phase::complete);
}

// A visit shows the last run's outcome until it has been seen: once seen
// and the panel left, the next visit starts ready (not with an error of a
// quarter of an hour ago); an outcome that came while no panel was shown
// waits for the next visit, once.
TEST(PreflightPanel, AnOutcomeSeenOnceIsGoneOnTheNextVisit) {
  Rig rig;
  rig.downloader->bytes = 0;
  // Shows the panel before the run, so the failure arrives on a visible panel and counts as seen
  // at once.
  rig.image();
  QTest::mouseClick(rig.parts().button, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return rig.finished(); }, 30'000));
  rig.image();
  EXPECT_TRUE(rig.parts().errorBox->isVisible());
  rig.openPanel();  // back, and History → Session Preflight again
  rig.image();
  EXPECT_FALSE(rig.parts().errorBox->isVisible());
  // The check itself has dropped the error; the new panel is not merely hiding it.
  EXPECT_FALSE(rig.check->errorMessage().has_value());
  EXPECT_EQ(rig.parts().title->text(), QStringLiteral("Ready for a session?"));

  // Graded while nobody looked: the next visit shows it, the one after not.
  rig.downloader->bytes = 24'000'000;
  QTest::mouseClick(rig.parts().button, Qt::LeftButton);
  // The click has already started the run, so the panel can go at once; from here nothing is on
  // screen to see the outcome.
  rig.panel.reset();
  ASSERT_TRUE(waitFor([&] { return rig.finished(); }, 30'000));
  rig.openPanel();
  // The new panel kept the unseen result when its visit began; showing it now marks it as seen, so
  // the next openPanel() clears it.
  rig.image();
  EXPECT_TRUE(rig.parts().tilesRow->isVisible());
  EXPECT_EQ(rig.check->phase(), Phase::complete);
  rig.openPanel();
  rig.image();
  EXPECT_FALSE(rig.parts().tilesRow->isVisible());
  // Putting a result away also takes the check from complete back to ready.
  EXPECT_EQ(rig.check->phase(), Phase::ready);
}

TEST(PreflightPanel, ClosingThePanelMidRunIsHarmlessAndReopeningShowsTheRun) {
  Rig rig(5ms);
  rig.downloader->hold = true;  // the load phase lasts until the test says
  QTest::mouseClick(rig.parts().button, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return rig.check->phase() == Phase::load; }, 30'000));
  rig.panel.reset();  // the popover closed
  // Progress that goes on with no panel alive shows that the check depends on none.
  ASSERT_TRUE(waitFor([&] { return rig.check->progress() > 0.6; }, 30'000));

  rig.openPanel();
  rig.image();
  EXPECT_TRUE(rig.parts().progressBox->isVisible());
  EXPECT_EQ(rig.parts().title->text(), QStringLiteral("Testing your connection"));
  // The new panel took this value in its constructor's refresh(), and setProgress() stores a value
  // between 0 and 1 unchanged, so the two must be equal.
  EXPECT_DOUBLE_EQ(rig.parts().progress->progress(), rig.check->progress());
  EXPECT_FALSE(rig.parts().button->isEnabled());
  EXPECT_EQ(rig.parts().progressText->text(),
            QString::fromUtf8("Measuring latency under download pressure…"));
}

TEST(PanelFactory, ReportAndPreflightRoutesBuildTheirPanels) {
  Rig rig;
  RouteStack path;
  // The services start out empty, so the preflight route has no check to work with until one is
  // set below.
  PanelContext context{*rig.engine, path, AppServices{}};
  QWidget host;
  // The panel has both a Qt parent and a unique_ptr. That works because the pointer, declared
  // after the host, deletes the panel first, and a deleted child leaves its parent's list.
  std::unique_ptr<QWidget> report(
      buildPanel(present::popover::Route::report(), context, 300, &host));
  auto* reportPanel = qobject_cast<ReportPanel*>(report.get());
  ASSERT_NE(reportPanel, nullptr);
  EXPECT_EQ(reportPanel->parts().scroll->maxHeight(), 300);

  // Without the application's check there is nothing to show it.
  std::unique_ptr<QWidget> none(
      buildPanel(present::popover::Route::preflight(), context, 300, &host));
  // qobject_cast gives null for a null pointer as well, so this accepts either no panel or one of
  // another kind.
  EXPECT_EQ(qobject_cast<PreflightPanel*>(none.get()), nullptr);

  // A plain pointer: the rig keeps ownership and outlives the panel built from it.
  context.services.readiness = rig.check.get();
  std::unique_ptr<QWidget> preflight(
      buildPanel(present::popover::Route::preflight(), context, 300, &host));
  auto* preflightPanel = qobject_cast<PreflightPanel*>(preflight.get());
  ASSERT_NE(preflightPanel, nullptr);
  EXPECT_EQ(preflightPanel->parts().scroll->maxHeight(), 300);
  QTest::mouseClick(preflightPanel->parts().button, Qt::LeftButton);
  // Asking the rig's check, and not the panel, proves that the route passed on this very object.
  EXPECT_TRUE(rig.check->running()) << "the button runs the application's check";
}

}  // namespace
}  // namespace app::gui
