/*
 * Runs the incident panel against a rig whose service answers at once or, with holdDetails set,
 * only when answerHeld is called, so the moments before and after an answer can be checked apart.
 * A test puts an incident in the service's details, in its list or in both, builds the panel from
 * the id, and renders it, which shows it and so sends the question. It then checks the state, the
 * texts and the pixels. Sections are rendered again after the detail arrives, because it changes
 * which of them take room. The export tests play the file dialog by calling the stored callbacks
 * themselves.
 */
#include "gui/history/incident_detail_panel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "gui/components/clamped_text.h"
#include "gui/components/panel_parts.h"
#include "gui/components/panel_scroll.h"
#include "gui/components/symbol_view.h"
#include "gui/history/detail_rows.h"
#include "gui/history/path_trace_view.h"
#include "gui/history/trend_chart.h"
#include "gui/testing/panel_fixtures.h"
#include "gui/testing/panel_rig.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using namespace testing;
using present::Token;
using present::history::DetailState;
using Part = IncidentDetailPanel::Part;

constexpr QSize kPanel(324, 440);
// Two hours before the rig's clock. That clock stands at 22:13:20 UTC on 2023-11-14, so an
// incident begun here reads 20:13:20 and its report name carries 20.13.
constexpr uint64_t kStart = kRigNow - 2 * kHourMs;

// A section can count as visible and still have no height, so both are asked for before it is said
// to take room.
bool shown(QWidget* w) { return w->isVisible() && w->height() > 0; }


struct DetailRig : PanelRig {
  DetailRig() {
    // The same id is known to the service and to the list, so the panel can pass from listed to
    // detailed. Tests that need only one of the two use another id or erase the detail.
    service->incidentDetails["i-isp"] = providerOutageDetail("i-isp", kStart);
    setLists({providerOutage("i-isp", kStart)}, {});
  }
  std::unique_ptr<IncidentDetailPanel> open(const std::string& id, QSize size = kPanel) {
    // The panel's height limit and the rendered height are the same here. A taller size therefore
    // also lifts the limit and lets more sections be laid out without scrolling.
    auto panel = std::make_unique<IncidentDetailPanel>(context(), id, size.height());
    render(*panel, size);
    return panel;
  }
};

// A router that was dark when its incident began and back before the trace
// got past hop 3: the title, the checks, the route and the conclusion tell
// one story.
TEST(IncidentDetailPanel, ARouterTracedWhileDarkTellsOneStory) {
  PanelRig rig;
  rig.service->incidentDetails["i-flap"] = routerFlapDetail("i-flap", kStart);
  rig.setLists({routerFlap("i-flap", kStart)}, {});
  IncidentDetailPanel panel(rig.context(), "i-flap", 4000);
  // The first render shows the panel and starts the fetch; the second, after the wait, lays out
  // the sections the detail filled.
  render(panel, QSize(324, 1400));
  ASSERT_TRUE(waitFor([&] { return panel.state() == DetailState::detailed; }));
  render(panel, QSize(324, 1400));

  EXPECT_EQ(panel.headline()->text(), QStringLiteral("Local network issue"));
  EXPECT_EQ(panel.evidence()->mark(0)->symbolName(), "xmark");  // Router reachable
  PathTraceView& trace = *panel.pathTrace();
  // The silent hops are shown as silent, not left out behind an answer.
  ASSERT_EQ(trace.rowCount(), 6);
  EXPECT_EQ(trace.row(0)->label(), QStringLiteral("Your router"));
  EXPECT_EQ(trace.row(0)->timeText(), QStringLiteral("no answer"));
  EXPECT_EQ(trace.row(5)->label(), QStringLiteral("Destination  \u00b7  203.0.113.1"));
  EXPECT_EQ(trace.verdict(),
            QStringLiteral("The route was complete again when traced \u2014 the failure came and "
                           "went."));
  EXPECT_EQ(panel.conclusion()->text(),
            QStringLiteral("Likely local network or router issue \u2014 the default gateway "
                           "stopped responding."));
}

TEST(IncidentDetailPanel, ShowsTheListedIncidentAtOnceThenItsDetail) {
  DetailRig rig;
  // Must be set before the panel opens, since showing it asks at once and the listed state could
  // otherwise be over before it is checked.
  rig.service->holdDetails = true;
  auto panel = rig.open("i-isp");
  ASSERT_EQ(rig.service->incidentAsks, (std::vector<std::string>{"i-isp"}));
  EXPECT_EQ(panel->state(), DetailState::listed);
  EXPECT_FALSE(panel->statusText()->isVisible());
  EXPECT_EQ(panel->headline()->text(), QStringLiteral("ISP or upstream issue"));
  // A 32-bit 0.29 reads 29 %, not 28 %.
  EXPECT_EQ(panel->subheadline()->text(), QStringLiteral("lasted 20.0 s \u00b7 confidence 29%"));
  EXPECT_TRUE(shown(panel->part(Part::whereItBroke)));
  EXPECT_FALSE(panel->part(Part::packetLoss)->isVisible()) << "no measurements yet";
  // Being listed is not enough to export: the button waits for the detail, even though the
  // headline and the route are already drawn.
  EXPECT_FALSE(panel->exportButton()->isEnabled());

  rig.service->answerHeld();
  render(*panel, QSize(324, 1400));
  EXPECT_EQ(panel->state(), DetailState::detailed);
  EXPECT_TRUE(shown(panel->part(Part::packetLoss)));
  EXPECT_TRUE(panel->exportButton()->isEnabled());
  EXPECT_EQ(rig.service->incidentAsks.size(), 1u) << "one question per id";
}

TEST(IncidentDetailPanel, AnUnlistedIdLoadsThenIsNotFound) {
  DetailRig rig;
  rig.service->holdDetails = true;
  auto panel = rig.open("i-gone");
  EXPECT_EQ(panel->state(), DetailState::loading);
  EXPECT_EQ(panel->statusText()->text(), QStringLiteral("Loading\u2026"));
  EXPECT_FALSE(panel->scroll()->isVisible());
  rig.service->answerHeld();  // the service does not know it
  EXPECT_EQ(panel->state(), DetailState::notFound);
  EXPECT_EQ(panel->statusText()->text(), QStringLiteral("Incident not found"));
  EXPECT_FALSE(panel->exportButton()->isVisible());

  // It shows up in the list later: the listed state, still without export.
  rig.service->incidents = {providerOutage("i-gone", kStart)};
  // The panel has to follow the list in place: no wait and no new id come between this call and
  // the check. A listed incident takes precedence over the earlier failed answer, so the state
  // goes from notFound to listed.
  rig.service->publishIncidents();
  EXPECT_EQ(panel->state(), DetailState::listed);
  EXPECT_FALSE(panel->exportButton()->isEnabled());
}

TEST(IncidentDetailPanel, ANewIdDropsTheOldDetailAndItsLateAnswer) {
  DetailRig rig;
  rig.service->incidentDetails["i-two"] = providerOutageDetail("i-two", kStart + kHourMs);
  auto panel = rig.open("i-isp");
  ASSERT_TRUE(waitFor([&] { return panel->state() == DetailState::detailed; }));

  // Held only from here on, so the first detail could arrive normally and there is an old value
  // for the new id to drop.
  rig.service->holdDetails = true;
  panel->setIncidentId("i-two");
  EXPECT_FALSE(panel->detail().has_value());
  EXPECT_EQ(panel->state(), DetailState::loading) << "not listed, asked for";
  panel->setIncidentId("i-isp");  // back before "i-two" answered
  // Erased while the question is still held, so the answer for "i-isp" finds nothing. The incident
  // remains in the list, which is why the panel ends as listed and not as notFound.
  rig.service->incidentDetails.erase("i-isp");
  rig.service->answerHeld();      // "i-two" answers late; "i-isp" fails
  // A value here would be the detail of "i-two" shown under the id "i-isp": an answer counts only
  // if its id is still the current one.
  EXPECT_FALSE(panel->detail().has_value());
  EXPECT_EQ(panel->state(), DetailState::listed);
  EXPECT_EQ(panel->incidentId(), "i-isp");
}

TEST(IncidentDetailPanel, DrawsEverySectionFromTheDetail) {
  DetailRig rig;
  // Tall enough to have the sections in one image without scrolling, as the pixel checks below
  // read places from the route and the chart.
  auto panel = rig.open("i-isp", QSize(324, 1400));
  ASSERT_TRUE(waitFor([&] { return panel->state() == DetailState::detailed; }));
  QImage image = render(*panel, QSize(324, 1400));

  EXPECT_EQ(panel->timing()->label(0)->text(), QStringLiteral("Started"));
  EXPECT_EQ(panel->timing()->value(0)->text(), QStringLiteral("2023-11-14 20:13:20.000 UTC"));
  EXPECT_EQ(panel->timing()->value(2)->text(), QStringLiteral("20.0 s"));
  // The times can be selected for copying, and plain text keeps a value from being read as markup.
  EXPECT_TRUE(panel->timing()->value(1)->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(panel->timing()->value(1)->textFormat(), Qt::PlainText);
  EXPECT_EQ(panel->network()->name()->text(), QStringLiteral("Home Fibre 5G"));
  EXPECT_EQ(panel->network()->signal()->text(), QStringLiteral("-61 dBm at the time"));

  ASSERT_EQ(panel->evidence()->rowCount(), 3);
  EXPECT_EQ(panel->evidence()->mark(0)->color(), color(Token::green));
  EXPECT_EQ(panel->evidence()->mark(1)->symbolName(), "xmark");

  // Where it broke: the router, the first hop, and the first silent hop.
  PathTraceView& trace = *panel->pathTrace();
  ASSERT_EQ(trace.rowCount(), 3);
  EXPECT_EQ(trace.row(0)->label(), QStringLiteral("Your router  \u00b7  192.168.1.1"));
  EXPECT_EQ(trace.row(2)->label(), QStringLiteral("ISP network"));
  EXPECT_EQ(trace.row(2)->timeText(), QStringLiteral("no answer"));
  EXPECT_EQ(trace.verdict(), QStringLiteral("The route died inside your ISP's network."));
  HopRow& silent = *trace.row(2);
  // The row gives its rectangles in its own coordinates, while the image is of the whole panel, so
  // the corner is mapped and the size kept.
  const QRect noAnswer(silent.mapTo(panel.get(), silent.timeRect().toRect().topLeft()),
                       silent.timeRect().toRect().size());
  // Counts pixels close to the colour instead of testing one, because smoothed glyph edges blend
  // with what lies behind them.
  EXPECT_GT(countNear(image, noAnswer, color(Token::redSoft), 60), 10);
  const QRect mark(silent.mapTo(panel.get(), silent.markRect().toRect().topLeft()),
                   silent.markRect().toRect().size());
  EXPECT_GT(countNear(image, mark, color(Token::red), 60), 5);

  // The loss chart: the incident's span is shaded, the line is red.
  IncidentTrendChart& chart = *panel->chart();
  const QPoint chartAt = chart.mapTo(panel.get(), QPoint());
  // Computed for the widget's current size, so the band is found wherever the layout put it and no
  // position is written into the test.
  const auto geometry = present::history::lossChart(*panel->detail(), chart.width(), chart.height());
  ASSERT_TRUE(geometry.band.has_value());
  // Halfway across the band and 2 px below the chart's top. The expected shade is the 14% red tint
  // already blended, since a pixel of the image holds the result and not the tint.
  const QPoint bandTop(chartAt.x() + int(geometry.band->x + geometry.band->width / 2), chartAt.y() + 2);
  const QColor shade = over(color(present::redTint(0.14)));
  EXPECT_TRUE(testing::near(image.pixelColor(bandTop), shade, 6)) << image.pixelColor(bandTop).name().toStdString();
  EXPECT_GT(countNear(image, QRect(chartAt, chart.size()), color(Token::red), 40), 50);

  // Only the first 28 characters are compared, so the rest of the sentence may change without
  // failing here.
  EXPECT_EQ(panel->conclusion()->text().left(28), QStringLiteral("Your router kept answering w"));
}

TEST(IncidentDetailPanel, SectionsWithoutDataTakeNoRoom) {
  PanelRig rig;
  // An ongoing incident stripped of its network and checks, with no measurements or route in the
  // detail. It is not put in the list, so what is shown comes from the service's answer alone.
  Incident bare = ongoingLoss("i-bare", kStart);
  bare.network.reset();
  bare.evidence.clear();
  // Tags and an ampersand in the verdict must come out character for character in the conclusion.
  bare.verdict.text = "<b>not bold</b> & <img src=x>";
  IncidentDetail detail{bare, {}, {}, {}};
  rig.service->incidentDetails["i-bare"] = detail;
  IncidentDetailPanel panel(rig.context(), "i-bare", 440);
  render(panel, kPanel);
  ASSERT_TRUE(waitFor([&] { return panel.state() == DetailState::detailed; }));
  render(panel, kPanel);
  EXPECT_EQ(panel.subheadline()->text(), QStringLiteral("ongoing \u00b7 confidence 80%"));
  EXPECT_EQ(panel.timing()->value(1)->text(), QStringLiteral("Still ongoing"));
  EXPECT_EQ(panel.timing()->value(2)->text(), QStringLiteral("In progress"));
  EXPECT_FALSE(panel.part(Part::network)->isVisible());
  EXPECT_FALSE(panel.part(Part::packetLoss)->isVisible()) << "no measurements at all";
  EXPECT_FALSE(panel.part(Part::whereItBroke)->isVisible());
  // Unlike the network, loss and route sections, this one stays with no rows under its heading.
  EXPECT_TRUE(shown(panel.part(Part::evidence))) << "the heading stands alone";
  EXPECT_EQ(panel.evidence()->rowCount(), 0);
  EXPECT_EQ(panel.conclusion()->text(), QStringLiteral("<b>not bold</b> & <img src=x>"));
  // Export depends on having the detail, not on how much is in it.
  EXPECT_TRUE(panel.exportButton()->isEnabled());
}

TEST(IncidentDetailPanel, ExportsThroughTheControllerAndSaysWhenSavingFailed) {
  DetailRig rig;
  auto panel = rig.open("i-isp");
  ASSERT_TRUE(waitFor([&] { return panel->state() == DetailState::detailed; }));
  panel->exportButton()->click();
  // Each click that opens a dialog adds one request and one pending callback at the same index;
  // calling the callback with a path stands for the user choosing a file.
  ASSERT_EQ(rig.chooser.requests.size(), 1u);
  EXPECT_EQ(rig.chooser.requests[0].suggestedName, "Korvanelle incident 2023-11-14 20.13.html");
  EXPECT_FALSE(panel->exportButton()->isEnabled()) << "disabled while its dialog is open";

  // The folder does not exist, so the write fails after the dialog has ended. The button must come
  // back, with one beep and the reason shown.
  rig.chooser.pending[0]("/nonexistent-folder/report.html");
  render(*panel, QSize(324, 1400));
  EXPECT_TRUE(panel->exportButton()->isEnabled());
  EXPECT_EQ(rig.beeps, 1);
  EXPECT_TRUE(shown(panel->exportFailure()));
  EXPECT_TRUE(panel->exportFailure()->text().startsWith(
      QStringLiteral("Could not save \u201c\u2068report.html\u2069\u201d: ")));

  // The next save that works clears the line.
  QTemporaryDir dir;
  panel->exportButton()->click();
  // Index 1 is the dialog of the second click; the first callback has already been used.
  rig.chooser.pending[1](dir.filePath(QStringLiteral("report.html")).toStdString());
  render(*panel, QSize(324, 1400));
  EXPECT_FALSE(panel->exportFailure()->isVisible());
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("report.html"))));
}

TEST(IncidentDetailPanel, AClosedPanelLosesNothingWhileItsDialogIsOpen) {
  DetailRig rig;
  QTemporaryDir dir;
  auto panel = rig.open("i-isp");
  ASSERT_TRUE(waitFor([&] { return panel->state() == DetailState::detailed; }));
  panel->exportButton()->click();
  // The panel is destroyed before the callback runs, so the export must not reach back into it.
  // The rig's export controller outlives the panel, finishes the file and is no longer busy
  // afterwards.
  panel.reset();  // the popover closed when the dialog opened
  rig.chooser.pending[0](dir.filePath(QStringLiteral("report.html")).toStdString());
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("report.html"))));
  EXPECT_FALSE(rig.exports->busy());
}

}  // namespace
}  // namespace app::gui
