// The panel gallery: the history panel, the incident detail and the session
// recap in their main states, as the popover shows them (header, divider and
// the panel framed to the pushed height) and at full length, and the
// Incidents window on each of its routes. Rendered offscreen at twice the
// pixel density over a stand-in service, one PNG per state.
// Usage: korvanelle-panel-gallery OUTPUT-DIR
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <memory>

#include "gui/components/panel_parts.h"
#include "gui/components/panel_scroll.h"
#include "gui/history/history_panel.h"
#include "gui/history/incident_detail_panel.h"
#include "gui/history/incident_list.h"
#include "gui/navigation/panel_header.h"
#include "gui/session/session_recap_panel.h"
#include "gui/shell/incidents_window.h"
#include "gui/shell/panel_factory.h"
#include "gui/testing/panel_fixtures.h"
#include "gui/testing/panel_rig.h"
#include "gui/testing/render.h"
#include "gui/theme/font.h"
#include "qt/live/engine_client.h"
#include "tools/output_folder.h"

namespace {

using namespace app;
using namespace app::gui;
using namespace app::gui::testing;
using present::popover::Route;

// Builds real panels over a rig that stands in for the service and saves them as PNG files. Each
// scenario function fills a rig with details and lists, then has Gallery::pushed build a route's
// panel, bring it to the wanted state and save it twice, framed and at full length. The window
// function instead drives one live window through its routes. Answers arrive through the event
// loop, so a picture is preceded by settling or waiting. Failed writes are counted across the
// functions and decide the exit status.
constexpr int kWidth = 324;
constexpr int kPushedHeight = 440;
constexpr qreal kDpr = 2;

struct Gallery {
  QDir dir;
  int failed = 0;

  // The widget is borrowed: the caller keeps it, and may change it and save it again.
  void save(const QString& name, QWidget& widget, QSize size) {
    QImage image = render(widget, size, kDpr);
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (image.save(path)) {
      std::printf("%s\n", qPrintable(path));
    } else {
      ++failed;
      std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    }
  }

  // The popover's pushed column: header, divider, and the route's panel.
  // `prepare` runs once the panel is built and shown; `ready` says when it
  // has settled (its answer arrived).
  void pushed(const QString& name, PanelRig& rig, const Route& route,
              const std::function<bool(QWidget*)>& ready = {},
              const std::function<void(QWidget*)>& prepare = {}) {
    // The whole sequence runs once per height with a fresh host, so prepare and ready are called
    // twice and must not rely on what the first pass did. The host lives on the stack and takes
    // its panel and header with it at the end of the pass.
    for (bool full : {false, true}) {
      // 4000 stands in for no limit; a panel longer than that would still be held to it.
      const int maxHeight = full ? 4000 : kPushedHeight;
      QWidget host;
      host.setFixedWidth(kWidth);
      auto* column = new QVBoxLayout(&host);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(0);
      auto* header = new PanelHeader(&host);
      header->setTitle(QString::fromStdString(
          present::popover::title(route, rig.engine->settings().retentionHours())));
      column->addWidget(header);
      column->addWidget(new Divider(&host));
      PanelContext context = rig.context();
      QWidget* panel = buildPanel(route, context, maxHeight, &host);
      // Aligned to the top with a stretch below, so a short panel keeps its own height instead of
      // being spread over the host.
      column->addWidget(panel, 0, Qt::AlignTop);
      column->addStretch(1);
      settle(host, QSize(kWidth, 600));
      // Comes before the wait on ready, so a prepare that needs the answer has to wait for it
      // itself.
      if (prepare) prepare(panel);
      // After 5 seconds this prints a note and goes on: the picture is still taken, and the
      // timeout doesn't count as a failure.
      if (ready && !waitFor([&] { return ready(panel); }, 5000))
        std::fprintf(stderr, "%s: did not settle\n", qPrintable(name));
      // Lays the host out again, because the answer or prepare may have changed the content since
      // the first settling.
      settle(host);
      const int headerHeight = header->height() + 1;
      // The framed picture is the header plus 440 however short the panel is; the full one follows
      // the panel's own size. With a header part of 45, a panel that asks for 900 is saved at 485
      // and at 945.
      const int height =
          full ? headerHeight + panel->sizeHint().height() : headerHeight + kPushedHeight;
      save(full ? name + QStringLiteral("-full") : name, host, QSize(kWidth, height));
    }
  }
};

// True as soon as the state is no longer loading, whatever replaced it, including a failure. Other
// kinds of panel, and a null pointer, count as answered at once.
bool answered(QWidget* panel) {
  if (auto* p = qobject_cast<IncidentDetailPanel*>(panel))
    return p->state() != present::history::DetailState::loading;
  if (auto* p = qobject_cast<SessionRecapPanel*>(panel))
    return p->state() != present::session::RecapState::loading;
  return true;
}

void histories(Gallery& g) {
  PanelRig rig;
  rig.engine->settings().setRetentionHours(168);
  rig.setLists(incidentList(kRigNow), sessionList(kRigNow));
  g.pushed("history-sessions", rig, Route::history());
  g.pushed("history-incidents", rig, Route::history(), {}, [](QWidget* panel) {
    // The unchecked cast relies on the history route building a HistoryPanel; the route and the
    // cast must change together.
    static_cast<HistoryPanel*>(panel)->setSection(present::history::Section::incidents);
  });
  // The incidents as the keys light them (Tab, then Down) and as the
  // pointer does.
  auto incidentsShown = [](QWidget* panel) {
    auto* history = static_cast<HistoryPanel*>(panel);
    history->setSection(present::history::Section::incidents);
    return history->incidentList();
  };
  g.pushed("history-incidents-keyed", rig, Route::history(), {}, [&](QWidget* panel) {
    QWidget* list = incidentsShown(panel);
    // Qt gives keyboard focus to widgets of the active window, so the window is made active before
    // the list asks for focus.
    QApplication::setActiveWindow(panel->window());
    // The reason is passed on to the focus event, which lets a widget tell focus by key from focus
    // by click.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
  });
  g.pushed("history-incidents-pointed", rig, Route::history(), {}, [&](QWidget* panel) {
    IncidentList* list = incidentsShown(panel);
    const QPoint point = list->rowRect(2).center();
    // childAt returns null where no child covers the point; the list itself then receives the
    // events.
    QWidget* under = list->childAt(point) ? list->childAt(point) : list;
    // What a pointer resting there delivers: a move, and a hover to a
    // widget that asks for hover events.
    QMouseEvent move(QEvent::MouseMove, point, under->mapToGlobal(point), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event can live on the stack.
    QApplication::sendEvent(under, &move);
    if (under->testAttribute(Qt::WA_Hover)) {
      QHoverEvent hover(QEvent::HoverMove, point, under->mapToGlobal(point), QPointF(-1, -1));
      QApplication::sendEvent(under, &hover);
    }
  });
  // A second rig that is given no lists, so the panel shows its empty states.
  PanelRig empty;
  empty.engine->settings().setRetentionHours(2);
  g.pushed("history-sessions-empty", empty, Route::history());
  g.pushed("history-incidents-empty", empty, Route::history(), {}, [](QWidget* panel) {
    static_cast<HistoryPanel*>(panel)->setSection(present::history::Section::incidents);
  });
}

void incidents(Gallery& g) {
  PanelRig rig;
  const auto detail = providerOutageDetail("i-isp", kRigNow - 2 * kHourMs);
  rig.service->incidentDetails["i-isp"] = detail;
  IncidentDetail ongoing;
  // The incident began 95 seconds before the rig's fixed present.
  ongoing.incident = ongoingLoss("i-now", kRigNow - 95'000);
  rig.service->incidentDetails["i-now"] = ongoing;
  rig.setLists(incidentList(kRigNow), {});
  g.pushed("incident-detailed", rig, Route::incident("i-isp"), answered);
  g.pushed("incident-ongoing", rig, Route::incident("i-now"), answered);
  // No detail is stored under this id, which leads the panel to its not-found state.
  g.pushed("incident-not-found", rig, Route::incident("i-gone"), answered);
  // A router dark when its incident began, back before the trace got far.
  rig.service->incidentDetails["i-flap"] = routerFlapDetail("i-flap", kRigNow - kHourMs);
  g.pushed("incident-router-flap", rig, Route::incident("i-flap"), answered);

  // A slow service: the listed state, and "Loading…" for an id not listed.
  rig.service->holdDetails = true;
  g.pushed("incident-listed", rig, Route::incident("i-isp"));
  g.pushed("incident-loading", rig, Route::incident("i-unlisted"));
  // Releases what was held and then drops the flag, so that the export picture below gets its
  // answer.
  rig.service->answerHeld();
  rig.service->holdDetails = false;

  // A save that failed says why under the button.
  g.pushed("incident-export-failed", rig, Route::incident("i-isp"), answered, [&](QWidget* panel) {
    // pushed runs this before its own wait, and the export is meant to start from a panel that has
    // its details.
    waitFor([&] { return answered(panel); });
    static_cast<IncidentDetailPanel*>(panel)->exportButton()->click();
    // Plays the user's choice in the file dialog by calling the latest waiting callback. The click
    // must have queued one, since back() on an empty list is undefined. The folder doesn't exist,
    // so the write fails.
    rig.chooser.pending.back()("/nonexistent/folder/report.html");
  });
}

void recaps(Gallery& g) {
  PanelRig rig;
  rig.service->sessionDetails["s-call"] = threeHourCall("s-call", kRigNow - 9 * kHourMs);
  SessionDetail live;
  live.summary = sessionList(kRigNow).front();
  live.summary.scoreDelta = 6;
  // Adds a point every 10,000 ms from the session's start up to, but not including, the present.
  // The value cycles from 20 to 28: a timestamp of 130,000 gives 13 % 9 = 4, so 24.
  for (uint64_t ts = live.summary.startTs; ts < kRigNow; ts += 10'000)
    live.timeline.push_back({ts, 20 + double(ts / 10'000 % 9), 1, 0});
  rig.service->sessionDetails["s-live"] = live;
  SessionDetail noData;
  // Takes the third listed session, so the sample list must hold at least three. Its timeline
  // stays empty.
  noData.summary = sessionList(kRigNow)[2];
  rig.service->sessionDetails["s-short"] = noData;
  g.pushed("session-recap", rig, Route::session("s-call"), answered);
  g.pushed("session-recap-live", rig, Route::session("s-live"), answered);
  g.pushed("session-recap-no-data", rig, Route::session("s-short"), answered);
  g.pushed("session-failed", rig, Route::session("s-unknown"), answered);
  rig.service->holdDetails = true;
  // The detail for this id is stored, but held back, so the panel stays in its loading state.
  g.pushed("session-loading", rig, Route::session("s-call"));
  rig.service->answerHeld();
  rig.service->holdDetails = false;
  g.pushed("session-export-failed", rig, Route::session("s-call"), answered, [&](QWidget* panel) {
    waitFor([&] { return answered(panel); });
    static_cast<SessionRecapPanel*>(panel)->reportButton()->click();
    rig.chooser.pending.back()("/nonexistent/folder/page.html");
  });
}

void window(Gallery& g) {
  PanelRig rig;
  rig.service->incidentDetails["i-isp"] = providerOutageDetail("i-isp", kRigNow - 2 * kHourMs);
  rig.service->sessionDetails["s-call"] = threeHourCall("s-call", kRigNow - 9 * kHourMs);
  rig.setLists(incidentList(kRigNow), sessionList(kRigNow));
  // The window works on the rig's engine and services, so the rig is declared first and outlives
  // it.
  IncidentsWindow window(*rig.engine, rig.services);
  window.show();
  // The inner window may not exist yet, so the pointer is tested before its visibility.
  waitFor([&] { return window.window() && window.window()->isVisible(); });
  const QSize size(IncidentsWindow::kWidth, IncidentsWindow::kHeight);
  g.save("incidents-window-history", *window.window(), size);
  window.path().push(Route::incident("i-isp"));
  // The panel is fetched anew at each poll, because a change of route can replace it. The result
  // isn't checked: after a timeout the picture is taken as things stand.
  waitFor([&] { return answered(window.panel()); });
  g.save("incidents-window-incident", *window.window(), size);
  // Goes back first, so the session sits directly on the window's starting route rather than on
  // top of the incident.
  window.path().pop();
  window.path().push(Route::session("s-call"));
  waitFor([&] { return answered(window.panel()); });
  g.save("incidents-window-session", *window.window(), size);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
      "usage: korvanelle-panel-gallery OUTPUT-DIR\n"
      "Renders the history, incident and recap panels and the Incidents window in their\n"
      "main states to PNGs, offscreen, over a stand-in service, in OUTPUT-DIR.\n";
  // With no fallback the folder is required; leaving it out ends the process here with the usage
  // text.
  const std::string out =
      app::tools::outputFolder(argc, argv, "korvanelle-panel-gallery", kUsage, nullptr);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  applyApplicationFont(app);
  Gallery g;
  g.dir = QDir(QString::fromStdString(out));
  // Making "." relative to the target creates the folder itself, along with missing parents.
  if (!g.dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot make %s\n", out.c_str());
    return 1;
  }
  histories(g);
  incidents(g);
  recaps(g);
  window(g);
  // Reflects failed writes alone; a panel that didn't settle in time is reported on stderr but
  // still exits 0.
  return g.failed == 0 ? 0 : 1;
}
