/*
 * Drives the real window over a rig with canned incidents and sessions, clicking rows and the back
 * button and then checking which panel class is shown. Showing the window and swapping panels
 * depend on the event loop, so the tests wait for a condition before they look at the result. The
 * last test calls buildPanel() directly, without a window.
 */
#include "gui/shell/incidents_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "gui/history/history_panel.h"
#include "gui/history/incident_detail_panel.h"
#include "gui/history/incident_list.h"
#include "gui/history/session_list.h"
#include "gui/navigation/panel_header.h"
#include "gui/session/session_recap_panel.h"
#include "gui/shell/panel_factory.h"
#include "gui/testing/panel_fixtures.h"
#include "gui/testing/panel_rig.h"
#include "gui/testing/render.h"

namespace app::gui {
namespace {

using namespace testing;
using present::popover::Route;

struct WindowRig : PanelRig {
  WindowRig() {
    // The details are stored under the ids that the clicked rows lead to, so the panels opened
    // from the lists have something to load.
    service->incidentDetails["i-isp"] = providerOutageDetail("i-isp", kRigNow - 2 * kHourMs);
    service->sessionDetails["s-call"] = threeHourCall("s-call", kRigNow - 9 * kHourMs);
    setLists(incidentList(kRigNow), sessionList(kRigNow));
  }
};

bool visible(const IncidentsWindow& w) { return w.window() && w.window()->isVisible(); }

TEST(IncidentsWindow, IsMadeOnceOnTopAndBroughtForwardAfterTheCall) {
  WindowRig rig;
  // Declared after the rig, so it is destroyed first: the window keeps a reference to the engine.
  IncidentsWindow window(*rig.engine, rig.services);
  EXPECT_EQ(window.window(), nullptr) << "nothing before the first show()";
  QSignalSpy shown(&window, &IncidentsWindow::shown);
  window.show();
  QWidget* made = window.window();
  ASSERT_NE(made, nullptr);
  // show() builds the widget before it returns but leaves showing it to a zero timer, which cannot
  // fire until the wait below runs the event loop.
  EXPECT_FALSE(made->isVisible()) << "brought forward in a queued call";
  ASSERT_TRUE(waitFor([&] { return visible(window); }));
  EXPECT_EQ(made->windowTitle(), QStringLiteral("Korvanelle \u2014 Incidents"));
  EXPECT_EQ(made->size(), QSize(324, 460));
  EXPECT_TRUE(made->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(qobject_cast<HistoryPanel*>(window.panel()));
  EXPECT_FALSE(window.header()->isVisible()) << "the list has no header";

  window.show();
  // Each show() emits shown once, so a count of 2 means the second queued call has run too, and
  // the pointer check covers its effect.
  ASSERT_TRUE(waitFor([&] { return shown.size() == 2; }));
  EXPECT_EQ(window.window(), made);
}

TEST(IncidentsWindow, ClosingHidesItAndTheApplicationKeepsRunning) {
  WindowRig rig;
  IncidentsWindow window(*rig.engine, rig.services);
  window.show();
  ASSERT_TRUE(waitFor([&] { return visible(window); }));
  QWidget* made = window.window();

  // An incident picked from the list, then the window moved and closed.
  auto* history = qobject_cast<HistoryPanel*>(window.panel());
  history->setSection(present::history::Section::incidents);
  render(*made, made->size());
  IncidentList* list = history->incidentList();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(1).center());
  // The route change hides the history panel and schedules its deletion, so history and list must
  // not be used after this wait.
  ASSERT_TRUE(waitFor([&] { return qobject_cast<IncidentDetailPanel*>(window.panel()); }));
  EXPECT_EQ(window.header()->title(), QStringLiteral("Investigation"));
  // Moved off centre; otherwise the position check below would pass even if show() centred the
  // window again.
  made->move(made->pos() + QPoint(40, 30));
  const QPoint place = made->pos();

  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  // close() called from code is not spontaneous, so closeEvent() accepts it and it returns true. A
  // close from the window manager would take the other branch, which ignores the event and hides
  // the window.
  EXPECT_TRUE(made->close()) << "a quitting application closes it like any window";
  QApplication::processEvents();
  EXPECT_FALSE(made->isVisible());
  EXPECT_FALSE(made->testAttribute(Qt::WA_QuitOnClose));
  EXPECT_TRUE(lastClosed.isEmpty()) << "closing it must not end the application";

  window.show();
  ASSERT_TRUE(waitFor([&] { return visible(window); }));
  EXPECT_EQ(window.window(), made);
  EXPECT_EQ(made->pos(), place) << "centred only when made";
  auto* incident = qobject_cast<IncidentDetailPanel*>(window.panel());
  // Closing leaves the route stack alone, so the panel is neither popped nor rebuilt.
  ASSERT_NE(incident, nullptr) << "still on the incident it showed";
  EXPECT_EQ(incident->incidentId(), "i-isp");
}

TEST(IncidentsWindow, ASessionRouteShowsItsRecapAndBackShowsTheList) {
  WindowRig rig;
  IncidentsWindow window(*rig.engine, rig.services);
  window.show();
  ASSERT_TRUE(waitFor([&] { return visible(window); }));
  auto* history = qobject_cast<HistoryPanel*>(window.panel());
  SessionList* sessions = history->sessionList();
  QTest::mouseClick(sessions->viewport(), Qt::LeftButton, {}, sessions->rowRect(3).center());
  ASSERT_TRUE(waitFor([&] { return qobject_cast<SessionRecapPanel*>(window.panel()); }));
  auto* recap = qobject_cast<SessionRecapPanel*>(window.panel());
  EXPECT_EQ(window.header()->title(), QStringLiteral("Lag Recap"));
  // The panel is in place before its data is, so its state needs a wait of its own.
  ASSERT_TRUE(waitFor([&] { return recap->state() == present::session::RecapState::ready; }));
  EXPECT_EQ(recap->sessionId(), "s-call");

  QTest::mouseClick(window.header()->backButton(), Qt::LeftButton);
  // Back pops the only route, and the empty stack brings up a newly built history panel; the
  // earlier history pointer is stale, hence fresh.
  ASSERT_TRUE(waitFor([&] { return qobject_cast<HistoryPanel*>(window.panel()); }));
  EXPECT_TRUE(window.path().empty());
  auto* fresh = qobject_cast<HistoryPanel*>(window.panel());
  EXPECT_EQ(fresh->section(), present::history::Section::sessions);
  EXPECT_FALSE(window.header()->isVisible());
}

TEST(PanelFactory, BuildsTheHistoryIncidentAndSessionPanels) {
  PanelRig rig;
  PanelContext context = rig.context();
  // Declared after the rig, so the panels parented to it are destroyed before the engine they were
  // built with.
  QWidget host;
  EXPECT_TRUE(qobject_cast<HistoryPanel*>(buildPanel(Route::history(), context, 440, &host)));
  auto* incident =
      qobject_cast<IncidentDetailPanel*>(buildPanel(Route::incident("i-1"), context, 440, &host));
  ASSERT_NE(incident, nullptr);
  // This plain rig adds no details for i-1 or s-1; the checks cover just the panel type and the id
  // passed through.
  EXPECT_EQ(incident->incidentId(), "i-1");
  auto* session =
      qobject_cast<SessionRecapPanel*>(buildPanel(Route::session("s-1"), context, 440, &host));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->sessionId(), "s-1");
}

}  // namespace
}  // namespace app::gui
