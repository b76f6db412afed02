/*
 * Tests HistoryPanel against a rig with a fake service, mostly by rendering the panel and then
 * checking widget state, pixel colours or the number of list requests. A test sets the service's
 * lists, builds the panel, and acts on it with clicks, picker changes or service events. Work that
 * passes through the event loop is awaited with waitFor, while direct signal effects are checked
 * at once. One test leaves the panel out and exercises RowView inside PanelScroll with a delegate
 * that counts its paints.
 */
#include "gui/history/history_panel.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include "gui/components/panel_scroll.h"
#include "gui/components/segmented_picker.h"
#include "gui/history/empty_state.h"
#include "gui/history/incident_list.h"
#include "gui/history/session_list.h"
#include "gui/testing/panel_fixtures.h"
#include "gui/testing/panel_rig.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {
namespace {

using namespace testing;
using present::Token;
using present::history::Section;
using present::popover::Route;

constexpr QSize kPanel(324, 440);

// Rects from a list are in the list's own coordinates, but the image shows the whole panel, so the
// corner is mapped and the size kept.
QRect inPanel(const QWidget& panel, const QWidget& child, const QRect& rect) {
  return QRect(child.mapTo(&panel, rect.topLeft()), rect.size());
}

int redIn(const QImage& image, const QRect& area) {
  return countNear(image, area, color(Token::red), 40);
}

TEST(HistoryPanel, OpensOnSessionsAsksOnceAndRowsPushTheirRoutes) {
  PanelRig rig;
  ASSERT_TRUE(rig.setLists(incidentList(kRigNow), sessionList(kRigNow)));
  // Taken after setLists, so requests made while the rig was set up do not count against the
  // panel.
  const int asksBefore = rig.service->sessionListAsks;
  HistoryPanel panel(rig.context(), kPanel.height());
  render(panel, kPanel);
  EXPECT_EQ(rig.service->sessionListAsks, asksBefore + 1);
  EXPECT_EQ(panel.section(), Section::sessions);
  EXPECT_EQ(panel.picker()->items(), (QStringList{"Sessions", "Incidents"}));
  EXPECT_TRUE(panel.sessionsScroll()->isVisible());
  EXPECT_FALSE(panel.incidentsScroll()->isVisible());
  EXPECT_FALSE(panel.sessionsEmptyState()->isVisible());
  ASSERT_EQ(panel.sessionList()->count(), 6);

  // The live session's badge is amber (score 88); the one without enough
  // data is grey, not red.
  QImage image = render(panel, kPanel);
  SessionList& sessions = *panel.sessionList();
  EXPECT_GT(countNear(image, inPanel(panel, sessions, sessions.badgeRect(0).toRect()),
                      color(Token::amber), 40), 20);
  EXPECT_EQ(countNear(image, inPanel(panel, sessions, sessions.badgeRect(2).toRect()),
                      color(Token::redSoft), 40), 0);

  // The click is handled synchronously, but open() queues the push, so the path is still empty on
  // the next line and filled once events run.
  QTest::mouseClick(sessions.viewport(), Qt::LeftButton, {}, sessions.rowRect(3).center());
  EXPECT_TRUE(rig.path.empty()) << "the push waits until the click has been handled";
  ASSERT_TRUE(waitFor([&] { return !rig.path.empty(); }));
  EXPECT_EQ(rig.path.top(), Route::session("s-call"));

  // Goes through the picker, not setSection, to cover the signal that connects the two.
  panel.picker()->setCurrent(1);
  EXPECT_EQ(panel.section(), Section::incidents);
  render(panel, kPanel);
  EXPECT_FALSE(panel.sessionsScroll()->isVisible());
  EXPECT_EQ(panel.summaryText(), QStringLiteral("4 incidents \u00b7 62m 25s total"));
  EXPECT_EQ(panel.summarySymbol(), "exclamationmark.circle.fill");
  IncidentList& incidents = *panel.incidentList();
  QTest::mouseClick(incidents.viewport(), Qt::LeftButton, {}, incidents.rowRect(1).center());
  // The session route pushed above is still on the stack, so the incident makes two.
  ASSERT_TRUE(waitFor([&] { return rig.path.routes().size() == 2; }));
  EXPECT_EQ(rig.path.top(), Route::incident("i-isp"));
}

TEST(HistoryPanel, FollowsTheModelInPlace) {
  PanelRig rig;
  ASSERT_TRUE(rig.setLists({ongoingLoss("i-now", kRigNow - 95'000)}, sessionList(kRigNow)));
  HistoryPanel panel(rig.context(), kPanel.height());
  panel.setSection(Section::incidents);
  IncidentList* list = panel.incidentList();
  QImage before = render(panel, kPanel);
  // The rect is kept and used again on the second image. That works because the same incident
  // stays in row 0 after the update.
  const QRect row = inPanel(panel, *list, list->rowRect(0));
  EXPECT_GT(redIn(before, row), 30) << "red icon and ONGOING badge";
  EXPECT_EQ(panel.summarySymbol(), "exclamationmark.circle.fill");

  // The incident closes: the same row loses its red, the summary turns green.
  Incident ended = ongoingLoss("i-now", kRigNow - 95'000);
  // The incident now runs from 95 to 5 seconds ago, which is 90 seconds. The total of 1m 50s
  // expected below is 110 seconds, so the provider outage adds the other 20.
  ended.endTs = kRigNow - 5'000;
  rig.service->incidents = {ended, providerOutage("i-isp", kRigNow - kHourMs)};
  rig.service->publishIncidents();
  QImage after = render(panel, kPanel);
  EXPECT_EQ(panel.incidentList(), list) << "updated in place, not rebuilt";
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(redIn(after, row), 0);
  EXPECT_EQ(panel.summarySymbol(), "clock.badge.checkmark");
  EXPECT_EQ(panel.summaryText(), QStringLiteral("2 incidents \u00b7 1m 50s total"));

  // A session list that arrives later fills the other tab the same way.
  SessionList* sessions = panel.sessionList();
  // Removes one of the six sessions on the service side only. The panel still shows six until the
  // refresh asked for next has been answered.
  rig.service->sessions.pop_back();
  rig.engine->live().refreshSessions();
  ASSERT_TRUE(waitFor([&] { return sessions->count() == 5; }));
  EXPECT_EQ(panel.sessionList(), sessions);
}

TEST(HistoryPanel, EmptyStatesSayTheRetentionWindow) {
  PanelRig rig;
  // Set before the panel is built, so this covers the value read in the constructor; the later
  // change to 168 covers the signal.
  rig.engine->settings().setRetentionHours(2);
  HistoryPanel panel(rig.context(), kPanel.height());
  render(panel, kPanel);
  EXPECT_TRUE(panel.sessionsEmptyState()->isVisible());
  EXPECT_EQ(panel.sessionsEmptyState()->title(), QStringLiteral("Your first recap is automatic"));
  EXPECT_FALSE(panel.sessionList()->parentWidget()->isVisible());
  // Equal heights show that the hidden rows and the stretch below them add nothing to the content.
  EXPECT_EQ(panel.sessionsScroll()->contentHeight(), panel.sessionsEmptyState()->height());
  EXPECT_EQ(panel.incidentsEmptyState()->body(),
            QStringLiteral("No incidents in the last 2 hours.\nWe'll log anything that goes wrong."));
  // 168 hours are 7 times 24, and the text switches from hours to days.
  rig.engine->settings().setRetentionHours(168);
  EXPECT_EQ(panel.incidentsEmptyState()->body(),
            QStringLiteral("No incidents in the last 7 days.\nWe'll log anything that goes wrong."));

  // The empty state is sized to its content, two lines of body included.
  panel.setSection(Section::incidents);
  render(panel, kPanel);
  EXPECT_LT(panel.incidentsScroll()->height(), kPanel.height() / 2);
  // A lower bound: 40 of padding above and below plus two lines of the 12-pixel body font. The
  // symbol, title and spacing come on top, so a body cut to one line could still pass on their
  // height alone.
  EXPECT_GE(panel.incidentsScroll()->height(),
            2 * 40 + 2 * QFontMetrics(pixelFont(12)).lineSpacing());
}

// Counts the rows a list paints.
class CountingRows : public RowDelegate {
 public:
  // Rows are 40 high with a gap of 6, so a new row starts at every multiple of 46. The numbers in
  // the test below rest on this.
  CountingRows() { setRowMetrics(40, 6); }
  // Mutable because paintRow is const in the base class and has to count.
  mutable int painted = 0;

 protected:
  void paintRow(QPainter& p, const QModelIndex&, const QRectF& box, bool) const override {
    ++painted;
    p.fillRect(box, Qt::gray);
  }
  std::vector<Line> lines(const QModelIndex&, const QRectF&) const override { return {}; }
};

TEST(HistoryPanel, LongListsScrollAndPaintOnlyTheRowsInView) {
  auto* rows = new CountingRows;
  auto* list = new RowView(new QStringListModel(QStringList(500, QString())), rows);
  // 500 rows make 20000 and the 499 gaps between them 2994, so 22994 in all; there is no gap after
  // the last row.
  EXPECT_EQ(list->sizeHint().height(), 500 * 40 + 499 * 6);
  PanelScroll scroll(list);
  scroll.setMaxHeight(440);
  render(scroll, QSize(324, 440));
  EXPECT_EQ(scroll.height(), 440);
  // The first render also lays the widgets out and may paint more than once, so counting starts
  // with the second.
  rows->painted = 0;
  render(scroll, QSize(324, 440));
  EXPECT_GT(rows->painted, 0);
  // 440 / 46 is 9 in whole numbers. Two more are allowed for rows cut off at the top and bottom
  // edges, which makes 11 out of 500.
  EXPECT_LE(rows->painted, 440 / 46 + 2);
  // Row 0 covers 0 to 39, the gap 40 to 45, and row 1 starts at 46. So 45 hits nothing and 47 hits
  // row 1.
  EXPECT_EQ(list->rowAt(QPoint(10, 45)), -1) << "between rows";
  EXPECT_EQ(list->rowAt(QPoint(10, 47)), 1);

  // Keys move through the rows and keep the lit one in view.
  list->setFocus();
  // The first press lights row 0, so 30 presses end on row 29. Its top is at 29 * 46 = 1334, far
  // below the 440 in view, so the list must have scrolled.
  for (int i = 0; i < 30; ++i) QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->currentIndex().row(), 29);
  EXPECT_GT(scroll.verticalScrollBar()->value(), 0);
  QSignalSpy activated(list, &RowView::rowActivated);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated[0][0].toInt(), 29);
}

// In an outage the service reports incident activity more than once a
// second; the whole list is fetched again only while its tab is on screen,
// and once when the tab comes back if anything changed meanwhile.
TEST(HistoryPanel, TheIncidentListIsFetchedOnActivityOnlyWhileItsTabIsShown) {
  PanelRig rig;
  ASSERT_TRUE(rig.setLists({ongoingLoss("i-now", kRigNow - 95'000)}, sessionList(kRigNow)));
  HistoryPanel panel(rig.context(), kPanel.height());
  render(panel, kPanel);  // shown, on the sessions tab
  // Replaces the service's list, reports activity, and runs pending events so that a fetch that
  // was queued would show up in the count.
  auto activity = [&](std::vector<Incident> list) {
    rig.service->incidents = std::move(list);
    rig.service->onIncidentActivity();
    QCoreApplication::processEvents();
  };
  const int asked = rig.service->incidentListAsks;
  activity({ongoingLoss("i-now", kRigNow - 95'000), providerOutage("i-isp", kRigNow - kHourMs)});
  activity({ongoingLoss("i-now", kRigNow - 95'000), providerOutage("i-isp", kRigNow - kHourMs)});
  EXPECT_EQ(rig.service->incidentListAsks, asked) << "the sessions tab does not show incidents";

  // Two activities were missed while the other tab was open, yet one fetch catches up with both.
  panel.setSection(Section::incidents);
  ASSERT_TRUE(waitFor([&] { return panel.incidentList()->count() == 2; })) << "caught up when shown";
  EXPECT_EQ(rig.service->incidentListAsks, asked + 1);

  activity({providerOutage("i-isp", kRigNow - kHourMs)});
  ASSERT_TRUE(waitFor([&] { return panel.incidentList()->count() == 1; })) << "followed while shown";
  EXPECT_EQ(rig.service->incidentListAsks, asked + 2);

  // Hiding the window leaves the incidents tab selected, so this shows that real visibility counts
  // and not just the chosen section.
  panel.window()->hide();
  activity({});
  EXPECT_EQ(rig.service->incidentListAsks, asked + 2) << "hidden with its window";
  render(panel, kPanel);
  ASSERT_TRUE(waitFor([&] { return panel.incidentList()->count() == 0; }));
  EXPECT_EQ(rig.service->incidentListAsks, asked + 3);
  render(panel, kPanel);
  EXPECT_EQ(rig.service->incidentListAsks, asked + 3) << "nothing changed while hidden: no fetch";
}

TEST(HistoryPanel, ItsClockRunsOnlyWhileShown) {
  PanelRig rig;
  HistoryPanel panel(rig.context(), kPanel.height());
  // Construction alone must not start the timer; the first showEvent does.
  EXPECT_FALSE(panel.clockRunning());
  render(panel, kPanel);
  EXPECT_TRUE(panel.clockRunning());
  panel.hide();
  EXPECT_FALSE(panel.clockRunning());
}

}  // namespace
}  // namespace app::gui
