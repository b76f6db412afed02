/*
 * Tests the incident list inside the real history panel, because the panel does the scrolling and
 * opens the detail. Key, hover and tooltip events are sent to the list or its viewport, and the
 * outcome is read from the current row, the navigation path and the row colours in a rendered
 * image. An unlit colour is sampled first and later samples are compared with it, so no theme
 * colour is written here. The last test checks what a screen reader gets from the incident and
 * session lists.
 */
#include "gui/history/incident_list.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "gui/components/panel_scroll.h"
#include "gui/history/history_panel.h"
#include "gui/history/session_list.h"
#include "gui/testing/panel_fixtures.h"
#include "gui/testing/panel_rig.h"
#include "gui/testing/render.h"

namespace app::gui {
namespace {

using namespace testing;
using present::history::Section;
using present::popover::Route;

constexpr QSize kPanel(324, 440);

// `count` ended provider outages a minute apart, newest first.
std::vector<Incident> outages(int count) {
  // Row and id agree: row 0 is "i-0", begun 60 s before the rig's clock, and row 24 is "i-24",
  // begun 25 minutes before it. The route check relies on this.
  std::vector<Incident> out;
  for (int i = 0; i < count; ++i)
    out.push_back(providerOutage("i-" + std::to_string(i), kRigNow - (i + 1) * 60'000));
  return out;
}

// The history panel on its Incidents tab, in an active window so the
// keyboard focus is real.
struct IncidentsTab {
  explicit IncidentsTab(std::vector<Incident> incidents, QSize size = kPanel) : size(size) {
    // EXPECT and not ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(rig.setLists(std::move(incidents), {}));
    panel = std::make_unique<HistoryPanel>(rig.context(), size.height());
    // Chosen before the first render, so the list is laid out and visible when a test starts to
    // read row positions.
    panel->setSection(Section::incidents);
    render(*panel, size);
    QApplication::setActiveWindow(panel.get());
  }
  IncidentList& list() { return *panel->incidentList(); }
  QImage image() { return render(*panel, size); }
  QColor rowFill(const QImage& image, int row) {
    const QRect r = list().rowRect(row);
    // The point lies 5 px in, left of the icon, which starts at 10, and 30 px down, clear of the
    // rounded corner. It therefore hits only the row's background. The row must be in view, as the
    // image holds just the visible part.
    return image.pixelColor(list().viewport()->mapTo(panel.get(), r.topLeft() + QPoint(5, 30)));
  }

  // Declared before the panel so that it is destroyed after it; the panel works from the rig's
  // context.
  PanelRig rig;
  QSize size;
  std::unique_ptr<HistoryPanel> panel;
};

TEST(IncidentList, KeysLightARowKeepItInViewAndOpenIt) {
  IncidentsTab tab(outages(40));
  IncidentList& list = tab.list();
  QScrollBar* bar = tab.panel->incidentsScroll()->verticalScrollBar();
  const QColor unlit = tab.rowFill(tab.image(), 0);

  // The reason matters: focus that arrives by Tab is what lights the first row here.
  list.setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(list.hasFocus());
  EXPECT_EQ(list.currentIndex().row(), 0) << "Tab lights the first row";
  EXPECT_NE(tab.rowFill(tab.image(), 0), unlit);

  // From row 0, 25 steps down end on row 25, far below what a panel 440 px high can show.
  for (int i = 0; i < 25; ++i) QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(list.currentIndex().row(), 25);
  EXPECT_GT(bar->value(), 0);
  EXPECT_EQ(list.verticalScrollBar()->value(), 0) << "the panel scrolls, not the list";
  EXPECT_NE(tab.rowFill(tab.image(), 25), unlit);
  const QRect row = list.rowRect(25);
  QWidget* panelView = tab.panel->incidentsScroll()->viewport();
  // Mapped to the scroll area's viewport, since the list itself never scrolls and its own
  // coordinates say nothing about what is visible.
  const QPoint top = list.viewport()->mapTo(panelView, row.topLeft());
  const QRect shown = panelView->rect();
  EXPECT_TRUE(shown.contains(QRect(top, row.size()))) << "the lit row is scrolled into view";
  QTest::keyClick(&list, Qt::Key_Up);
  EXPECT_EQ(list.currentIndex().row(), 24);

  // A list that changes meanwhile keeps the lit row.
  tab.rig.service->incidents = outages(41);
  tab.rig.service->publishIncidents();
  ASSERT_TRUE(waitFor([&] { return list.count() == 41; }));
  EXPECT_EQ(list.currentIndex().row(), 24);

  // Attached only now, so it records just the two activations below.
  QSignalSpy activated(&list, &IncidentList::rowActivated);
  QTest::keyClick(&list, Qt::Key_Return);
  QTest::keyClick(&list, Qt::Key_Space);
  ASSERT_EQ(activated.size(), 2);
  EXPECT_EQ(activated[0][0].toInt(), 24);
  EXPECT_EQ(activated[1][0].toInt(), 24);
  // Waited for, as the route may be pushed after the signal has been sent.
  ASSERT_TRUE(waitFor([&] { return !tab.rig.path.empty(); }));
  EXPECT_EQ(tab.rig.path.routes().front(), Route::incident("i-24"));

  // Away and back with Tab: the first row again.
  list.clearFocus();
  EXPECT_EQ(tab.rowFill(tab.image(), 24), unlit);
  list.setFocus(Qt::TabFocusReason);
  // The row left behind was 24; coming back by Tab starts over and does not resume there.
  EXPECT_EQ(list.currentIndex().row(), 0);
}

TEST(IncidentList, ThePointerLightsTheRowUnderIt) {
  IncidentsTab tab(outages(4));
  IncidentList& list = tab.list();
  const QColor unlit = tab.rowFill(tab.image(), 2);
  QWidget* area = list.viewport();
  auto hover = [&](QEvent::Type type, QPoint at) {
    // Sent straight to the viewport, so the result does not depend on where the real pointer is.
    QHoverEvent event(type, at, area->mapToGlobal(at), QPointF(-1, -1));
    QApplication::sendEvent(area, &event);
  };
  hover(QEvent::HoverEnter, list.rowRect(2).center());
  QImage lit = tab.image();
  EXPECT_NE(tab.rowFill(lit, 2), unlit);
  EXPECT_EQ(tab.rowFill(lit, 1), unlit);
  EXPECT_FALSE(list.hasFocus()) << "pointing is not focusing";
  hover(QEvent::HoverMove, list.rowRect(1).center());
  lit = tab.image();
  EXPECT_EQ(tab.rowFill(lit, 2), unlit);
  EXPECT_NE(tab.rowFill(lit, 1), unlit);
  // Between rows nothing is lit, and a click there opens nothing.
  const QPoint gap(list.rowRect(1).center().x(), list.rowRect(1).bottom() + 3);
  hover(QEvent::HoverMove, gap);
  EXPECT_EQ(tab.rowFill(tab.image(), 1), unlit);
  EXPECT_EQ(tab.rowFill(tab.image(), 2), unlit);
  QTest::mouseClick(area, Qt::LeftButton, {}, gap);
  // Lets anything queued by the click run first; otherwise an empty path would prove nothing.
  QApplication::processEvents();
  EXPECT_TRUE(tab.rig.path.empty());
  hover(QEvent::HoverLeave, QPoint(-1, -1));
  EXPECT_EQ(tab.rowFill(tab.image(), 1), unlit);
}

TEST(IncidentList, ACutTextShowsWholeUnderThePointer) {
  // At 170 px wide the text column is too narrow for the time range, so the line is drawn cut.
  IncidentsTab tab(incidentList(kRigNow), QSize(170, 440));
  IncidentList& list = tab.list();
  QWidget* area = list.viewport();
  // The time range line of the second row, cut at this width.
  const QRect row = list.rowRect(1);
  // The text starts 10 px right of the icon, so 14 is 4 px into it; 38 px down is past the title,
  // on the second line.
  const QPoint onRange(static_cast<int>(list.iconRect(1).right()) + 14, row.top() + 38);
  QHelpEvent help(QEvent::ToolTip, onRange, area->mapToGlobal(onRange));
  QApplication::sendEvent(area, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  // The tooltip must hold both ends of the 20 s range, which the drawn line has no room for.
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("20:13:20 \u2192 20:13:40")))
      << QToolTip::text().toStdString();
  QToolTip::hideText();
  // hideText can leave the tooltip up for a moment, and the next check would then see the old one.
  ASSERT_TRUE(waitFor([] { return !QToolTip::isVisible(); }));

  // Off the texts, nothing.
  const QPoint onIcon = list.iconRect(1).center().toPoint();
  QHelpEvent none(QEvent::ToolTip, onIcon, area->mapToGlobal(onIcon));
  QApplication::sendEvent(area, &none);
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST(IncidentList, AScreenReaderHearsEachRowOfBothLists) {
  PanelRig rig;
  ASSERT_TRUE(rig.setLists(incidentList(kRigNow), sessionList(kRigNow)));
  HistoryPanel panel(rig.context(), kPanel.height());
  render(panel, kPanel);
  // Holds plain widgets, so one loop can check two lists of different types.
  struct Case {
    QWidget* list;
    int count;
    QString name, firstRow;
  } cases[] = {
      {panel.incidentList(), panel.incidentList()->count(), QStringLiteral("Incidents"),
       QStringLiteral("Local network issue, ONGOING, Today \u00b7 22:11:45 \u2192 now, "
                      "In progress \u00b7 13% peak loss \u00b7 180 ms")},
      {panel.sessionList(), panel.sessionList()->count(), QStringLiteral("Sessions"),
       QStringLiteral("Counter-Strike 2, LIVE, Session live \u00b7 42m, 88")},
  };
  for (const Case& c : cases) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(c.list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), c.name);
    // Stops here on a mismatch, before the first child is asked for.
    ASSERT_EQ(node->childCount(), c.count) << c.name.toStdString();
    QAccessibleInterface* first = node->child(0);
    ASSERT_NE(first, nullptr);
    // One string carries the whole row, including the state that sighted users see as a capsule.
    // The incident began 95 s before the rig's clock of 22:13:20, hence 22:11:45.
    EXPECT_EQ(first->text(QAccessible::Name), c.firstRow);
  }
}

}  // namespace
}  // namespace app::gui
