// The Now panel's two cards, rendered offscreen over a hand-fed model.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QTest>
#include <utility>

#include "gui/components/clamped_text.h"
#include "gui/components/round_button.h"
#include "gui/components/symbol_badge.h"
#include "gui/popover/activity_card.h"
#include "gui/popover/popover_parts.h"
#include "gui/popover/recap_card.h"
#include "gui/popover/testing/model_rig.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui::popover {
namespace {

using present::Token;
using testing::ModelRig;
using gui::testing::countNear;
using gui::testing::near;
using gui::testing::render;

// Comes to 292 logical pixels. renderCard() fixes the card at this width, so line breaks do not
// depend on a card's own size hint.
constexpr int kCardWidth = 324 - 32;

// Blends each channel as painting `top` at `alpha` over an opaque `bottom` does. The weight is the
// parameter; the alpha held in `top` is ignored. A channel of 255 at 0.25 over 40 gives 63.75 +
// 30, rounded to 94.
QColor over(const QColor& top, double alpha, const QColor& bottom) {
  auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a * alpha + b * (1 - alpha))); };
  return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                mix(top.blue(), bottom.blue()));
}

// Takes `r` in the image's logical coordinates and steps half a logical pixel further, into the
// middle of the block that pixel covers. At a ratio of 2, logical x 10 covers device pixels 20 and
// 21, and 10 * 2 + 1 picks 21.
QColor centre(const QImage& image, const QRect& r, qreal dpr) {
  return image.pixelColor(static_cast<int>(r.center().x() * dpr + dpr / 2),
                          static_cast<int>(r.center().y() * dpr + dpr / 2));
}

// Wrapped text makes the height depend on the width, so heightForWidth() is preferred where the
// layout offers it. Tests that go on to change the model rely on the card still being visible
// afterwards, since a hidden activity card would only mark itself stale.
QImage renderCard(QWidget& card, qreal dpr = 2) {
  card.setFixedWidth(kCardWidth);
  const int h = card.hasHeightForWidth() ? card.heightForWidth(kCardWidth) : card.sizeHint().height();
  return render(card, QSize(kCardWidth, h), dpr);
}

// A complete detection: its confidence and transport make up the detail line "High confidence ·
// UDP 7000-8000" that the tests expect. A test that needs an unconfirmed endpoint clears that
// field itself.
RealtimeDetection game(std::string name) {
  RealtimeDetection d;
  d.label = std::move(name);
  d.kind = RealtimeDetection::ActivityKind::game;
  d.confidence = RealtimeDetection::Confidence::high;
  d.transportSummary = "UDP 7000-8000";
  d.endpointConfirmed = true;
  return d;
}

// Switched on before a host is typed: the card says what is missing, in
// amber, and follows the host once it is set.
TEST(ActivityCardWidget, CustomServerWithoutAHost) {
  ModelRig rig;
  rig.model->settings().setCustomTargetEnabled(true);
  RealtimeActivityCard card(rig.model->live(), rig.model->settings(), rig.model->realtime());
  QImage image = renderCard(card);
  gui::testing::keepShot(image, "card-activity-no-host");
  // No label was set either, so the title falls back to a general one.
  EXPECT_EQ(card.title()->text(), "Custom server");
  EXPECT_EQ(card.probe()->text().toStdString(), "No host set \u2014 add one in Settings");
  EXPECT_TRUE(near(centre(image, card.dot()->geometry(), 2), color(Token::amber), 12));
  // No refresh() follows: the setting's change signal alone has to update the text, and it does so
  // at once because the card is visible.
  rig.model->settings().setCustomTargetHost("10.8.0.1");
  EXPECT_EQ(card.probe()->text().toStdString(), "Confirming live endpoint\u2026");
}

TEST(ActivityCardWidget, PinnedEndpoint) {
  ModelRig rig;
  // All three settings are in place before the card exists, so it is the constructor's own refresh
  // that must pick them up.
  rig.model->settings().setCustomTargetLabel("EU West relay");
  rig.model->settings().setCustomTargetHost("10.8.0.1");
  rig.model->settings().setCustomTargetEnabled(true);
  RealtimeActivityCard card(rig.model->live(), rig.model->settings(), rig.model->realtime());
  QImage image = renderCard(card);
  gui::testing::keepShot(image, "card-activity-pinned");

  EXPECT_EQ(card.title()->text(), "EU West relay");
  EXPECT_EQ(card.look().symbol, "pin.fill");
  // No status has been fed, so there is no probe result to show for the pinned host yet.
  EXPECT_EQ(card.probe()->text().toStdString(), "Confirming live endpoint\u2026");
  EXPECT_EQ(card.detail()->text().toStdString(), "Pinned endpoint \u00b7 automatic switching paused");
  // A child is visible only when its parents are. The mark-lag check that follows therefore also
  // proves that the pin is hidden by itself and not because the card is.
  EXPECT_FALSE(card.pinButton()->isVisible());
  EXPECT_TRUE(card.markLagButton()->isVisible());
  // The dot in the tertiary grey; the bolt in amber on its tinted circle.
  EXPECT_TRUE(near(centre(image, card.dot()->geometry(), 2), color(Token::textTertiary), 12));
  // Counts pixels instead of sampling one, because the symbol's antialiased edges blend with the
  // circle behind it.
  EXPECT_GT(countNear(image, card.markLagButton()->geometry(), color(Token::amber), 30), 20);
  // The card's face: fill04 over the background, inside a fill10 border.
  const QColor face = over(QColor(255, 255, 255), color(Token::fill04).alphaF(),
                           gui::testing::popoverBackground());
  // This point, 60 from the right and 4 from the bottom, must hit bare face. A layout that puts
  // text or a button there fails this check even with the right colours.
  EXPECT_TRUE(near(image.pixelColor(2 * (card.width() - 60), 2 * (card.height() - 4)), face, 3));
  // Icon 32 × 32 with 11 of inset, centred.
  EXPECT_EQ(card.icon()->geometry().size(), QSize(32, 32));
  EXPECT_EQ(card.icon()->geometry().left(), 11);
}

TEST(ActivityCardWidget, GameReachableThenPinned) {
  ModelRig rig;
  rig.detect(game("Valorant"));
  rig.endpoint("Riot EU", "198.51.100.20", 7000);
  Status s = testing::healthyStatus();
  s.serverPresent = true;
  s.serverProbeState = EndpointProbeState::reachable;
  s.serverMetrics = Metrics{41.7, 2, 0};
  rig.status(s);

  RealtimeActivityCard card(rig.model->live(), rig.model->settings(), rig.model->realtime());
  QImage image = renderCard(card);
  gui::testing::keepShot(image, "card-activity-game-reachable");
  EXPECT_EQ(card.title()->text(), "Valorant");
  EXPECT_EQ(card.look().symbol, "gamecontroller.fill");
  // 41.7 ms reads as 41: the fraction is dropped, where rounding would give 42.
  EXPECT_EQ(card.probe()->text().toStdString(), "App path \u00b7 41 ms");
  EXPECT_EQ(card.detail()->text().toStdString(), "High confidence \u00b7 UDP 7000-8000");
  EXPECT_TRUE(near(centre(image, card.dot()->geometry(), 2), color(Token::green), 12));
  // The probe's colour is the dot's only: the text stays tertiary.
  EXPECT_EQ(card.probe()->color(), color(Token::textTertiary));
  // An assertion, because the click further down needs a visible pin button.
  ASSERT_TRUE(card.pinButton()->isVisible());
  EXPECT_EQ(card.pinButton()->toolTip(), "Pin this endpoint");
  EXPECT_EQ(card.markLagButton()->toolTip(), "Mark lag now");
  EXPECT_EQ(card.pinButton()->size(), QSize(24, 24));

  // Marking lag reaches the service as one "Felt lag" marker.
  QTest::mouseClick(card.markLagButton(), Qt::LeftButton);
  EXPECT_EQ(rig.sentCount<link::command::MarkLag>(), 1u);

  // Pinning: the card turns to its pinned texts in place and the pin goes.
  QWidget* titleBefore = card.title();
  QTest::mouseClick(card.pinButton(), Qt::LeftButton);
  // Pinning works through the settings: the custom target is switched on, and the endpoint's name
  // replaces the detected game's as the title.
  EXPECT_TRUE(rig.model->settings().customTargetEnabled());
  EXPECT_EQ(card.title()->text(), "Riot EU");
  // The same pointer shows that the label was updated and not rebuilt.
  EXPECT_EQ(card.title(), titleBefore);
  EXPECT_EQ(card.look().symbol, "pin.fill");
  EXPECT_FALSE(card.pinButton()->isVisible());
  gui::testing::keepShot(renderCard(card), "card-activity-after-pin");
}

TEST(ActivityCardWidget, ProbeStatesFollowTheStatusInPlace) {
  ModelRig rig;
  auto d = game("Apex Legends");
  d.endpointConfirmed = false;
  rig.detect(d);
  RealtimeActivityCard card(rig.model->live(), rig.model->settings(), rig.model->realtime());
  // The image is not needed. The call is here to show the card, so that each status below is
  // applied as it arrives.
  renderCard(card);
  EXPECT_EQ(card.dot()->color(), color(Token::textTertiary));
  Status s = testing::healthyStatus();
  s.serverPresent = true;
  s.serverProbeState = EndpointProbeState::validating;
  rig.status(s);
  EXPECT_EQ(card.probe()->text().toStdString(), "Validating app path\u2026");
  EXPECT_EQ(card.dot()->color(), color(Token::amber));
  s.serverProbeState = EndpointProbeState::unavailable;
  rig.status(s);
  EXPECT_EQ(card.probe()->text().toStdString(),
            "Direct probes blocked \u2014 network monitoring continues");
  QImage image = renderCard(card);
  gui::testing::keepShot(image, "card-activity-probes-blocked");
  // Blocked probes are not shown as a warning: the amber of the validating state gives way to grey
  // again.
  EXPECT_EQ(card.dot()->color(), color(Token::textTertiary));
}

// A Wi-Fi name, an application's label or a headline is shown as the
// characters it holds: a label guessing rich text would render this markup.
// The popover's log lines ("korvanelle.popover") while alive.
class PopoverLog {
 public:
  // Qt's message handler is a plain function without user data, so handle() finds the object
  // through a static pointer. That allows one PopoverLog at a time. The filter rule is needed for
  // the category's debug lines to be sure to reach the handler.
  PopoverLog() {
    QLoggingCategory::setFilterRules("korvanelle.popover.debug=true");
    instance_ = this;
    previous_ = qInstallMessageHandler(&PopoverLog::handle);
  }
  // Puts the old handler back before clearing the pointer it no longer needs. The filter rules are
  // emptied, not restored to what an earlier call had set.
  ~PopoverLog() {
    qInstallMessageHandler(previous_);
    instance_ = nullptr;
    QLoggingCategory::setFilterRules({});
  }
  // The lines since the last call.
  QStringList take() { return std::exchange(lines_, {}); }

 private:
  // Keeps the popover's lines; messages of other categories are dropped while the object lives,
  // not passed to the previous handler. The text comes bare, because Qt's message pattern is
  // applied by its default handler, so tests can compare whole lines.
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (instance_ && qstrcmp(context.category, "korvanelle.popover") == 0) {
      instance_->lines_ << text;
    }
  }
  static inline PopoverLog* instance_ = nullptr;
  QtMessageHandler previous_ = nullptr;
  QStringList lines_;
};

// What the log says is what the card shows: once at each showing, and at
// each change while shown; nothing while hidden.
TEST(ActivityCardWidget, LogsWhatItShows) {
  // Builds the complete list expected from take(), so a missing, repeated or extra line fails the
  // comparison as a wrong text does.
  auto line = [](const char* probe) {
    return QStringList{"activity \"Lab Arena\" | " + QString::fromUtf8(probe) +
                       QString::fromUtf8(" | High confidence \u00b7 UDP 7000-8000")};
  };
  // Created before the rig and the card, so a line logged while they are built would be caught by
  // the first check.
  PopoverLog log;
  ModelRig rig;
  rig.detect(game("Lab Arena"));
  Status s = testing::healthyStatus();
  s.serverPresent = true;
  s.serverProbeState = EndpointProbeState::validating;
  rig.status(s);
  RealtimeActivityCard card(rig.model->live(), rig.model->settings(), rig.model->realtime());
  card.setFixedWidth(kCardWidth);
  EXPECT_TRUE(log.take().isEmpty()) << "logged before it was shown";

  // show() delivers the show event before it returns, so the line is there without running the
  // event loop.
  card.show();
  EXPECT_EQ(log.take(), line("Validating app path\u2026"));
  s.serverProbeState = EndpointProbeState::reachable;
  s.serverMetrics = Metrics{7.9, 0, 0};
  rig.status(s);
  EXPECT_EQ(log.take(), line("App path \u00b7 7 ms"));
  rig.status(s);  // the same look again
  EXPECT_TRUE(log.take().isEmpty());

  card.hide();
  s.serverMetrics = Metrics{12.2, 0, 0};
  rig.status(s);
  EXPECT_TRUE(log.take().isEmpty()) << "logged while hidden";
  // The status missed while hidden is applied inside the show event, ahead of the logging. The
  // line therefore has 12 ms, from 12.2, and not the 7 ms last shown.
  card.show();
  EXPECT_EQ(log.take(), line("App path \u00b7 12 ms"));
  EXPECT_EQ(card.probe()->text().toStdString(), "App path \u00b7 12 ms");
}

TEST(ActivityCardWidget, ApplicationNamesArePlainText) {
  ModelRig rig;
  rig.detect(game("<img src=x><b>bold</b>"));
  RealtimeActivityCard card(rig.model->live(), rig.model->settings(), rig.model->realtime());
  renderCard(card);
  EXPECT_EQ(card.title()->text(), "<img src=x><b>bold</b>");
  // text() returns the markup however it is drawn. The laid-out lines are what show that the tags
  // appear as characters, and a width of 1000 keeps them on one line.
  EXPECT_EQ(card.title()->linesAt(1000), QStringList{"<img src=x><b>bold</b>"});
}

TEST(RecapCardWidget, ScoreSeventyFiveDrawsThreeQuartersOfTheRing) {
  LatestRecapCard card;
  card.setSummary(testing::finishedSession("s-1", "Counter-Strike 2", 75,
                                           "Two short spikes from your Wi-Fi; otherwise steady."));
  const qreal dpr = 2;
  QImage image = renderCard(card, dpr);
  gui::testing::keepShot(image, "card-recap-75");

  EXPECT_EQ(card.look().color, Token::amber);
  // The name stands between the Unicode isolates U+2068 and U+2069, which keep a right-to-left
  // name from reordering the text around it.
  EXPECT_EQ(card.title()->text().toStdString(), "Latest \u00b7 \u2068Counter-Strike 2\u2069");
  const QRect ring = card.ringRect();
  EXPECT_EQ(ring.size(), QSize(36, 36));
  EXPECT_EQ(ring.left(), 11);

  const QColor amber = color(Token::amber);
  // The tints stack: the card's 7 percent of amber lies on the popover's background, and the
  // ring's track puts 25 percent on top of that face. Mixing the track with the background
  // directly would give another colour.
  const QColor face = over(amber, 0.07, gui::testing::popoverBackground());
  const QColor track = over(amber, 0.25, face);
  // Along the ring's middle (2 inside the frame): 12, 3, 6 o'clock and the
  // lower left are on the arc; 10:30 lies in the quarter left open.
  const QPointF c = QRectF(ring).center();
  const double radius = 18 - 2;
  // Turns a clock angle into a pixel. Sine moves right and cosine is subtracted because y grows
  // downwards. With the ring 36 wide from x 11, the centre is at 29, so 90 degrees samples device
  // column (29 + 16) * 2 = 90.
  auto at = [&](double degreesClockwiseFromTop) {
    const double a = degreesClockwiseFromTop * M_PI / 180;
    return image.pixelColor(static_cast<int>((c.x() + radius * std::sin(a)) * dpr),
                            static_cast<int>((c.y() - radius * std::cos(a)) * dpr));
  };
  // A score of 75 ends the arc at 0.75 * 360 = 270 degrees, so 240 is still on it and 315 is the
  // middle of the gap. Starting at 20 and not 0 stays clear of the arc's first edge.
  for (double deg : {20.0, 90.0, 180.0, 240.0}) EXPECT_TRUE(near(at(deg), amber, 24)) << deg;
  EXPECT_TRUE(near(at(315), track, 10)) << at(315).name().toStdString();
  // Quadrant by quadrant: three full, the upper-left one nearly empty.
  const int half = 18;
  auto arcIn = [&](int dx, int dy) {
    return countNear(image, QRect(ring.left() + dx, ring.top() + dy, half, half), amber, 24);
  };
  const int tr = arcIn(half, 0), br = arcIn(half, half), bl = arcIn(0, half), tl = arcIn(0, 0);
  EXPECT_GT(tr, 40);
  EXPECT_GT(br, 40);
  EXPECT_GT(bl, 40);
  // Not compared with zero: both ends of the arc lie on this quadrant's borders and may spill a
  // few pixels into it.
  EXPECT_LT(tl, tr / 5);
  // The score in the middle, the card tinted with the score's colour.
  EXPECT_GT(countNear(image, QRect(ring.center().x() - 8, ring.center().y() - 6, 16, 12),
                      color(Token::textPrimary), 60),
            10);
  // Sampled near the top edge, 40 from the right, where only the tinted face should be.
  EXPECT_TRUE(near(image.pixelColor(static_cast<int>((card.width() - 40) * dpr), 3 * dpr), face, 3));
}

TEST(RecapCardWidget, WithoutEnoughDataNoArcAndADash) {
  auto s = testing::finishedSession("s-2", "Discord", 95, "Too short to grade.");
  // A score of 95 would draw a nearly full arc, so a card that ignored this flag would fail the
  // checks below.
  s.enoughData = false;
  LatestRecapCard card;
  card.setSummary(s);
  QImage image = renderCard(card);
  gui::testing::keepShot(image, "card-recap-no-data");
  EXPECT_EQ(card.look().score, "\u2014");
  // The pixel check that follows looks at the ring's top 12 rows only, 36 less 24, which leaves
  // out the middle where the dash is drawn.
  EXPECT_EQ(card.look().color, Token::textTertiary);
  // Only the faint track: nothing of the full tertiary colour on the ring.
  EXPECT_EQ(countNear(image, card.ringRect().adjusted(0, 0, 0, -24), color(Token::textTertiary), 8), 0);
}

TEST(RecapCardWidget, ClickAndKeysActAndTextsArePlain) {
  LatestRecapCard card;
  card.setSummary(testing::finishedSession("s-3", "<i>Zoom</i>", 91, "<b>calm</b> & steady"));
  // Lays the card out, so the headline has a real position for the click below.
  renderCard(card);
  EXPECT_EQ(card.title()->text().toStdString(), "Latest \u00b7 \u2068<i>Zoom</i>\u2069");
  EXPECT_EQ(card.headline()->text(), "<b>calm</b> & steady");
  EXPECT_EQ(card.look().color, Token::green);
  int clicks = 0;
  QObject::connect(&card, &LatestRecapCard::clicked, [&] { ++clicks; });
  // A click on the headline is a click on the card.
  QTest::mouseClick(&card, Qt::LeftButton, {}, card.headline()->geometry().center());
  QTest::keyClick(&card, Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
}

TEST(RecapCardWidget, LongHeadlineStopsAtTwoLines) {
  LatestRecapCard card;
  card.setSummary(testing::finishedSession(
      "s-4", "Fortnite", 62,
      "Your provider dropped packets for about four minutes in the middle of the match, and "
      "latency climbed above 150 ms twice while the router answered normally throughout."));
  QImage image = renderCard(card);
  gui::testing::keepShot(image, "card-recap-long-headline");
  const QStringList lines = card.headline()->linesAt(card.headline()->width());
  // An assertion, because lines[1] is read next and must exist.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("\u2026")));
  // With 75 in amber and 91 in green in the tests above, 62 covers a third colour.
  EXPECT_EQ(card.look().color, Token::redSoft);
}

}  // namespace
}  // namespace app::gui::popover
