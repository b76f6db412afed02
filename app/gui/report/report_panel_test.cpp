// The network report panel offscreen, fed by a fetch the test answers.
#include "gui/report/report_panel.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <functional>
#include <optional>
#include <vector>

#include "gui/components/clamped_text.h"
#include "gui/components/panel_scroll.h"
#include "gui/components/stat_tile.h"
#include "gui/components/symbol_view.h"
#include "gui/report/network_row.h"
#include "gui/report/trend_bars.h"
#include "gui/report/window_picker.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"
#include "qt/format/qt_time_text.h"

namespace app::gui {
namespace {

using present::Token;
using present::report::Body;
using testing::countNear;
using testing::near;
using testing::render;

constexpr uint64_t kHourMs = 3'600'000;
// Tue 2023-11-14 22:00 UTC.
constexpr uint64_t kNow = 1'700'000'000'000 - 1'700'000'000'000 % kHourMs;
// The panel's width in the renders; with 16 of padding on both sides the content gets 292.
constexpr int kWidth = 324;

// Figures arrive from the service as 32-bit floats.
double f32(double v) { return static_cast<float>(v); }

// Remembers every ask; the test answers them in any order.
struct HeldFetch {
  // One fetch call kept open. The context is a QPointer, so it turns null once the asking object
  // is destroyed.
  struct Ask {
    uint32_t hours;
    QPointer<QObject> context;
    std::function<void(std::optional<NetworkReport>)> done;
  };
  std::vector<Ask> asks;

  qt::ReportLoader::Fetch fetch() {
    // Captures this, so the HeldFetch must stay in place and outlive the loader that holds the
    // function.
    return [this](uint32_t hours, QObject* context,
                  std::function<void(std::optional<NetworkReport>)> done) {
      asks.push_back(Ask{hours, context, std::move(done)});
    };
  }
  void answer(size_t index, std::optional<NetworkReport> report) {
    ASSERT_LT(index, asks.size());
    // Nothing is called once the context is gone, since done may use it. The ask stays in the
    // list, so later indices do not shift.
    if (asks[index].context) asks[index].done(std::move(report));
  }
};

// Makes count hourly points, oldest first. Latencies cycle through 30, 40 and 50. A negative
// lossAt, the default, means no loss; otherwise only the point at lossIndex gets it, so hours(48,
// 1.5, 10) puts 1.5 on the eleventh point.
std::vector<NetworkReport::HourPoint> hours(size_t count, double lossAt = -1, size_t lossIndex = 0) {
  std::vector<NetworkReport::HourPoint> points;
  for (size_t i = 0; i < count; ++i) {
    // For count 24, point 0 starts 24 hours before kNow and point 23 one hour before.
    const uint64_t start = kNow - (count - i) * kHourMs;
    points.push_back({start, f32(30 + 10 * static_cast<double>(i % 3)),
                      i == lossIndex && lossAt >= 0 ? f32(lossAt) : 0.0});
  }
  return points;
}

// A full report spanning windowHours up to kNow. Only the span follows the argument: the other
// figures, with 24 trend points, stay the same, so a test changes what it needs.
NetworkReport day(uint32_t windowHours = 24) {
  NetworkReport r;
  r.toTs = kNow;
  r.fromTs = kNow - windowHours * kHourMs;
  r.uptimePct = f32(99.46);
  r.incidentCount = 2;
  r.incidentMinutes = 9;
  r.avgLatencyMs = f32(23.9);
  r.worstHourStartTs = kNow - 1 * kHourMs;  // Tue 21:00 UTC
  r.worstHourLossPct = f32(4.2);
  // The second name holds markup and the third is empty, to check that names are shown as plain
  // text and that a blank one gets a fallback.
  r.networks = {{"Home Fibre 5G", NetworkContextInfo::Kind::wifi, 900, f32(21.7), 0.1, 2},
                {"<b>enp3s0</b>", NetworkContextInfo::Kind::ethernet, 300, f32(12.2), 0, 0},
                {"", NetworkContextInfo::Kind::other, 10, f32(48.0), 0, 0}};
  r.trend = hours(24);
  return r;
}

// The panel is declared last and so destroyed first: it keeps a pointer to utc, and its fetch
// function refers to held.
struct Rig {
  HeldFetch held;
  qt::QtTimeText utc{QLocale(QStringLiteral("en_US")), QTimeZone::utc()};
  std::unique_ptr<ReportPanel> panel;

  Rig() {
    panel = std::make_unique<ReportPanel>(held.fetch());
    panel->setTimeText(&utc);
    // A limit well above the report's height, so the scroll area does not cut off parts the tests
    // measure.
    PanelScroll::setPanelMaxHeight(panel.get(), 2000);
  }
  const ReportPanel::Parts& parts() const { return panel->parts(); }
  QImage image() { return render(*panel, QSize(kWidth, 900)); }
  // `widget`'s rectangle in the panel's coordinates.
  QRect placeOf(const QWidget* widget) const {
    return QRect(widget->mapTo(panel.get(), QPoint(0, 0)), widget->size());
  }
};

TEST(ReportPanel, LoadsTheDefaultWindowAndShowsEveryPartOfTheReport) {
  Rig rig;
  ASSERT_EQ(rig.held.asks.size(), 1u);
  EXPECT_EQ(rig.held.asks[0].hours, 24u);
  // isVisible() is true only when the ancestors are shown as well, so the panel is rendered before
  // visibility is checked.
  rig.image();
  EXPECT_EQ(rig.panel->body(), Body::loading);
  EXPECT_TRUE(rig.parts().messageBox->isVisible());
  EXPECT_FALSE(rig.parts().content->isVisible());
  EXPECT_EQ(rig.parts().message->text(), QString::fromUtf8("Crunching the numbers…"));

  rig.held.answer(0, day());
  QImage image = rig.image();
  EXPECT_EQ(rig.panel->body(), Body::report);
  EXPECT_FALSE(rig.parts().messageBox->isVisible());
  EXPECT_EQ(rig.parts().uptime->text(), QStringLiteral("99.5%"));
  EXPECT_EQ(rig.parts().sentence->text(),
            QString::fromUtf8("Healthy 99.5% of the window — 2 incidents, 9 minutes total."));
  EXPECT_EQ(rig.parts().tiles[0]->value(), QStringLiteral("2"));
  EXPECT_EQ(rig.parts().tiles[0]->label(), QStringLiteral("INCIDENTS"));
  EXPECT_EQ(rig.parts().tiles[1]->value(), QStringLiteral("9m"));
  // The tile drops the fraction, 23.9 giving 23, while the uptime above is rounded, 99.46 giving
  // 99.5.
  EXPECT_EQ(rig.parts().tiles[2]->value(), QStringLiteral("23ms"));
  EXPECT_TRUE(rig.parts().worstSection->isVisible());
  EXPECT_EQ(rig.parts().worstLine->text(), QString::fromUtf8("Tue 21:00 — 4.2% average loss"));
  EXPECT_FALSE(rig.parts().coveredBox->isVisible()) << "the report covers the whole window";

  // 99.46 reads 99.5 but is amber: the colour compares the unrounded value.
  const QRect uptime = rig.placeOf(rig.parts().uptime);
  // A tolerance of 30 and a count above 40 allow for the smoothed edges of the glyphs.
  EXPECT_GT(countNear(image, uptime, color(Token::amber), 30), 40);
  EXPECT_EQ(countNear(image, uptime, color(Token::green), 30), 0);

  // Rows in the report's order, names as plain text, "×" only with incidents.
  const auto rows = rig.panel->networkRows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0]->icon()->symbolName(), "wifi");
  EXPECT_EQ(rows[0]->name()->text(), QStringLiteral("Home Fibre 5G"));
  EXPECT_TRUE(rows[0]->incidents()->isVisible());
  EXPECT_EQ(rows[0]->incidents()->text(), QString::fromUtf8("2×"));
  EXPECT_EQ(rows[0]->latency()->text(), QStringLiteral("21ms"));
  EXPECT_EQ(rows[1]->icon()->symbolName(), "cable.connector");
  EXPECT_EQ(rows[1]->name()->text(), QStringLiteral("<b>enp3s0</b>"));
  EXPECT_FALSE(rows[1]->incidents()->isVisible());
  EXPECT_EQ(rows[2]->name()->text(), QStringLiteral("Unknown network"));
  EXPECT_EQ(rows[2]->icon()->symbolName(), "network");
  // The latency column ends at the panel's right inset.
  EXPECT_EQ(rig.placeOf(rows[0]->latency()).right(), kWidth - 16 - 1);
}

// 48 points is the most drawn one to one. Beyond that the counts match keeping one point in n,
// with the smallest n that gives at most 48 bars: 49 points at n = 2 give 25, and 168 at n = 4
// give 42, since n = 3 would give 56.
TEST(ReportPanel, TrendBarsAreThinnedAndAnHourWithLossIsRed) {
  struct Case {
    size_t points;
    size_t bars;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{48, 48}, Case{49, 25}, Case{168, 42}}) {
    Rig rig;
    NetworkReport r = day();
    r.trend = hours(c.points);
    rig.held.answer(0, r);
    rig.image();
    EXPECT_EQ(rig.parts().trendSection->isVisible(), c.points > 0) << c.points;
    EXPECT_EQ(rig.parts().trend->bars().size(), c.bars) << c.points;
  }

  Rig rig;
  NetworkReport r = day();
  // 1.5 is above the 1 % limit for red. With 48 points nothing is thinned, so bar 10 is point 10.
  r.trend = hours(48, /*loss*/ 1.5, /*at*/ 10);
  rig.held.answer(0, r);
  QImage image = rig.image();
  const auto bars = rig.parts().trend->bars();
  ASSERT_EQ(bars.size(), 48u);
  const QPoint origin = rig.parts().trend->mapTo(rig.panel.get(), QPoint(0, 0));
  // The middle of a bar is away from its rounded, smoothed edges, so the pixel there has the plain
  // fill colour.
  auto centre = [&](const present::report::Bar& b) {
    return QPoint(origin.x() + static_cast<int>(b.x + b.width / 2),
                  origin.y() + static_cast<int>(b.y + b.height / 2));
  };
  EXPECT_TRUE(near(image.pixelColor(centre(bars[10])), color(Token::redSoft), 3));
  // The others are green at 0.75 over the panel's background.
  const QColor bg = testing::popoverBackground(), green = color(Token::green);
  const QColor blended(qRound(0.75 * green.red() + 0.25 * bg.red()),
                       qRound(0.75 * green.green() + 0.25 * bg.green()),
                       qRound(0.75 * green.blue() + 0.25 * bg.blue()));
  EXPECT_TRUE(near(image.pixelColor(centre(bars[9])), blended, 3))
      << image.pixelColor(centre(bars[9])).name().toStdString();
  // Full width: the last bar ends at the right inset.
  EXPECT_NEAR(bars.back().x + bars.back().width, rig.parts().trend->width(), 0.01);
  EXPECT_EQ(rig.parts().trend->width(), kWidth - 32);
}

TEST(ReportPanel, CoveredSpanShowsOnlyWhenRetentionIsShorterThanTheWindow) {
  Rig rig;
  rig.held.answer(0, day());
  rig.image();
  // Kept to compare at the end, when the covered line has come and gone.
  const int fullHeight = rig.parts().content->height();
  EXPECT_FALSE(rig.parts().coveredBox->isVisible());

  // Retention 2 hours: the service answers every window with 2 hours.
  rig.panel->chooseWindow(168);
  ASSERT_EQ(rig.held.asks.size(), 2u);
  EXPECT_EQ(rig.held.asks[1].hours, 168u);
  EXPECT_EQ(rig.parts().picker->windowHours(), 168u);
  // The span is 2 hours against 168 asked for, which is what brings up the covered line.
  NetworkReport twoHours = day(2);
  twoHours.trend = hours(2);
  rig.held.answer(1, twoHours);
  rig.image();
  EXPECT_TRUE(rig.parts().coveredBox->isVisible());
  EXPECT_EQ(rig.parts().covered->text(),
            QStringLiteral("Covers the last 2 hours only: history is kept for 2 hours."));
  EXPECT_GT(rig.parts().coveredBox->height(), 10);

  // Back to a window the report covers: the line goes and takes no room.
  rig.panel->chooseWindow(24);
  // The third ask: the window had moved to 168, so choosing 24 again is a change and loads.
  rig.held.answer(2, day());
  rig.image();
  EXPECT_FALSE(rig.parts().coveredBox->isVisible());
  EXPECT_EQ(rig.parts().content->height(), fullHeight);
}

TEST(ReportPanel, ALateAnswerNeverReplacesTheNewerWindowsReport) {
  Rig rig;
  rig.held.answer(0, day());
  rig.image();
  // The user picks 7 days, then 48 hours, before either answers.
  QTest::mouseClick(rig.parts().picker, Qt::LeftButton, {},
                    rig.parts().picker->segmentRect(2).center().toPoint());
  // Segments count from 0 through 24, 48 and 168 hours, so the click above took 168 and this one
  // takes 48.
  QTest::mouseClick(rig.parts().picker, Qt::LeftButton, {},
                    rig.parts().picker->segmentRect(1).center().toPoint());
  ASSERT_EQ(rig.held.asks.size(), 3u);
  EXPECT_EQ(rig.held.asks[1].hours, 168u);
  EXPECT_EQ(rig.held.asks[2].hours, 48u);
  // The previous report stays on screen while the new one loads.
  EXPECT_EQ(rig.panel->body(), Body::report);

  // The two reports differ in uptime, so the headline tells which answer is on screen.
  NetworkReport two = day(48);
  two.uptimePct = f32(97.0);
  rig.held.answer(2, two);
  NetworkReport seven = day(168);
  seven.uptimePct = f32(80.0);
  // The 168-hour answer comes after the 48-hour one; had it been taken, the headline would read
  // 80.0%.
  rig.held.answer(1, seven);  // late
  rig.image();
  EXPECT_EQ(rig.parts().uptime->text(), QStringLiteral("97.0%"));
  EXPECT_EQ(rig.parts().uptime->color(), color(Token::amber));
  EXPECT_EQ(rig.parts().picker->windowHours(), 48u);
}

TEST(ReportPanel, NothingBackShowsTheUnavailableTextAndQuietSectionsHide) {
  Rig rig;
  // An empty answer ends the loading with no report held, which is the unavailable case.
  rig.held.answer(0, std::nullopt);
  rig.image();
  EXPECT_EQ(rig.panel->body(), Body::unavailable);
  EXPECT_EQ(rig.parts().message->text(),
            QString::fromUtf8("No report available — monitoring isn't running."));

  // A quiet window: no incidents, no worst hour, no trend, no networks.
  rig.panel->chooseWindow(48);
  EXPECT_EQ(rig.panel->body(), Body::loading) << "nothing held, so the loading text";
  NetworkReport quiet;
  quiet.toTs = kNow;
  quiet.fromTs = kNow - 48 * kHourMs;
  quiet.uptimePct = 100;
  quiet.avgLatencyMs = f32(12.9);
  quiet.worstHourStartTs = kNow - kHourMs;
  // With a loss of 0 the named worst hour is not worth a line, so its section must stay hidden
  // although a start time is set.
  quiet.worstHourLossPct = 0;
  rig.held.answer(1, quiet);
  rig.image();
  EXPECT_EQ(rig.parts().sentence->text(),
            QStringLiteral("Your connection was healthy the whole window. Any lag you felt came "
                           "from the other end."));
  EXPECT_EQ(rig.parts().tiles[1]->value(), QStringLiteral("0m"));
  EXPECT_EQ(rig.parts().uptime->color(), color(Token::green));
  EXPECT_FALSE(rig.parts().worstSection->isVisible());
  EXPECT_FALSE(rig.parts().trendSection->isVisible());
  EXPECT_FALSE(rig.parts().networksSection->isVisible());
  // The panel is as tall as what it shows.
  EXPECT_EQ(rig.parts().scroll->height(), rig.parts().scroll->contentHeight());
}

TEST(ReportPanel, KeysMoveThroughTheWindows) {
  Rig rig;
  rig.held.answer(0, day());
  rig.image();
  rig.parts().picker->setFocus();
  QTest::keyClick(rig.parts().picker, Qt::Key_Right);
  QTest::keyClick(rig.parts().picker, Qt::Key_Right);
  // No window follows 168 hours, so this press must not ask again: the three asks are the initial
  // 24, then 48, then 168.
  QTest::keyClick(rig.parts().picker, Qt::Key_Right);  // already the last
  ASSERT_EQ(rig.held.asks.size(), 3u);
  EXPECT_EQ(rig.held.asks[1].hours, 48u);
  EXPECT_EQ(rig.held.asks[2].hours, 168u);
}

}  // namespace
}  // namespace app::gui
