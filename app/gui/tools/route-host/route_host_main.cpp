// korvanelle-route-host: one route of the popover in a window of its own,
// over a running service, as the application shows it (the header with its
// back button, the divider, and the route's panel at the pushed height).
// Also hosts the Incidents window, opened the way a notification click
// opens it. A test tool for screenshots under a headless desktop; never run
// it outside a lab (it talks to whatever service owns the socket).
//
//   korvanelle-route-host [--socket PATH] [--screenshot FILE [--scroll-end]]
//                         [--notifications] ROUTE
//
// ROUTE is "history", "incident:ID" or "session:ID" (any route the popover
// knows). --screenshot saves the window once its panel has its answer (or
// after 8 s) and exits; with --scroll-end the panel is scrolled to its end
// first. --notifications posts the model's notices through
// the desktop's notification server; a click on one opens the Incidents
// window. Without --screenshot, commands on standard input (one per line;
// its end quits):
//   open-incidents   what a notification click does
//   notify incident  posts an incident notice ("Test incident")
//   notify recovery  posts a recovery notice (after an incident notice)
//   windows          prints each visible top-level window: title and geometry
//   grab TITLE FILE  saves the visible window whose title is TITLE
//   quit
// Prints "[ready]" once the route's panel has its answer, then one line of
// what the panel shows ("[history …]", "[incident …]", "[session …]").
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "components/clamped_text.h"
#include "components/panel_parts.h"
#include "export/export_controller.h"
#include "export/file_dialog_chooser.h"
#include "format/qt_time_text.h"
#include "history/history_panel.h"
#include "history/incident_list.h"
#include "history/path_trace_view.h"
#include "history/session_list.h"
#include "history/incident_detail_panel.h"
#include "history/incidents_window.h"
#include "qtlive/engine_client.h"
#include "live/preferences.h"
#include "navigation/panel_factory.h"
#include "navigation/panel_header.h"
#include "navigation/route_stack.h"
#include "notify/notifications.h"
#include "qtlink/service_link.h"
#include "qtlink/stdin_lines.h"
#include "reveal/file_manager_revealer.h"
#include "session/session_recap_panel.h"
#include "session/session_timeline.h"
#include "theme/font.h"
#include "util/clock.h"

namespace {

using namespace app;
using namespace app::gui;
using present::popover::Route;

void say(const std::string& line) {
  std::cout << line << std::endl;
}

struct NoNetwork final : live::NetworkContextSource {
  void start() override {}
};

// Whether a panel has what it asked the service for.
bool settled(QWidget* panel) {
  if (auto* p = qobject_cast<IncidentDetailPanel*>(panel))
    return p->state() != present::history::DetailState::loading;
  if (auto* p = qobject_cast<SessionRecapPanel*>(panel))
    return p->state() != present::session::RecapState::loading;
  return true;
}

// The popover's pushed column in a window: header, divider, panel.
class RouteWindow : public QWidget {
 public:
  RouteWindow(qt::EngineClient& engine, AppServices services, RouteStack& path)
      : engine_(engine), services_(std::move(services)), path_(path) {
    setFixedWidth(324);
    const int panelHeight = present::popover::pushedPanelHeight(0, 44);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PanelHeader(this);
    column->addWidget(header_);
    column->addWidget(new Divider(this));
    slot_ = new QVBoxLayout;
    column->addLayout(slot_, 1);
    setFixedHeight(header_->sizeHint().height() + 1 + panelHeight);
    connect(header_, &PanelHeader::backClicked, &path_, &RouteStack::pop);
    connect(&path_, &RouteStack::changed, this, [this] { showTop(); });
    showTop();
  }
  QWidget* panel() const { return panel_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), windowBackground());
  }

 private:
  void showTop() {
    const Route route = path_.top().value_or(Route::history());
    header_->setTitle(QString::fromStdString(present::popover::title(route, engine_.retentionHours())));
    setWindowTitle(QStringLiteral("Korvanelle \u2014 ") + header_->title());
    if (panel_) {
      panel_->hide();
      panel_->deleteLater();
    }
    PanelContext context{engine_, path_, services_};
    panel_ = buildPanel(route, context, present::popover::pushedPanelHeight(0, 44), this);
    slot_->addWidget(panel_, 0, Qt::AlignTop);
    panel_->show();
  }

  qt::EngineClient& engine_;
  AppServices services_;
  RouteStack& path_;
  PanelHeader* header_;
  QVBoxLayout* slot_;
  QPointer<QWidget> panel_;
};

std::string quoted(const QString& text) { return "\"" + text.toStdString() + "\""; }

// What the panel shows, in one line a script can check.
std::string describe(QWidget* panel) {
  std::ostringstream out;
  if (auto* p = qobject_cast<HistoryPanel*>(panel)) {
    out << "[history sessions " << p->sessionList()->count() << " incidents "
        << p->incidentList()->count() << " summary " << quoted(p->summaryText()) << "]";
  } else if (auto* p = qobject_cast<IncidentDetailPanel*>(panel)) {
    using State = present::history::DetailState;
    const State s = p->state();
    out << "[incident state "
        << (s == State::detailed ? "detailed" : s == State::listed ? "listed"
            : s == State::loading ? "loading" : "not-found");
    if (s == State::detailed || s == State::listed) {
      using Part = IncidentDetailPanel::Part;
      out << " headline " << quoted(p->headline()->text()) << " where-it-broke "
          << (p->part(Part::whereItBroke)->isVisible() ? "shown" : "hidden") << " hops "
          << p->pathTrace()->rowCount() << " verdict " << quoted(p->pathTrace()->verdict())
          << " packet-loss " << (p->part(Part::packetLoss)->isVisible() ? "shown" : "hidden");
    }
    out << "]";
  } else if (auto* p = qobject_cast<SessionRecapPanel*>(panel)) {
    using State = present::session::RecapState;
    const State s = p->state();
    out << "[session state "
        << (s == State::ready ? "ready" : s == State::failed ? "failed" : "loading");
    if (s == State::ready) {
      using Part = SessionRecapPanel::Part;
      out << " label " << quoted(p->label()->text()) << " timeline "
          << (p->part(Part::timeline)->isVisible() ? "shown" : "hidden") << " incidents "
          << p->detail()->incidents.size() << " markers " << p->markerRowCount() << " legend "
          << quoted(p->legend()->labels().join(QStringLiteral(",")));
    }
    out << "]";
  }
  return out.str();
}

QWidget* windowTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  applyApplicationFont(qapp);

  std::string socket, screenshot, routeText;
  bool notifications = false, scrollEnd = false;
  const QStringList args = qapp.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--socket" && i + 1 < args.size()) socket = args[++i].toStdString();
    else if (args[i] == "--screenshot" && i + 1 < args.size()) screenshot = args[++i].toStdString();
    else if (args[i] == "--notifications") notifications = true;
    else if (args[i] == "--scroll-end") scrollEnd = true;
    else routeText = args[i].toStdString();
  }
  const auto route = present::popover::parseRoute(routeText);
  if (!route) {
    std::cerr << "usage: korvanelle-route-host [--socket PATH] [--screenshot FILE] "
                 "[--notifications] ROUTE\n";
    return 2;
  }

  qt::EngineClientParts parts;
  parts.makeClient = [socket] { return std::make_unique<qt::ServiceLink>(socket); };
  parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
  parts.network = std::make_unique<NoNetwork>();
  parts.loginItemEnabled = [] { return false; };
  qt::EngineClient engine(std::move(parts));

  FileDialogChooser chooser;
  platform::FileManagerRevealer revealer;
  qt::ExportController::Services exportServices;
  exportServices.chooser = &chooser;
  exportServices.revealer = &revealer;
  exportServices.beep = [] { QApplication::beep(); };
  exportServices.nowMs = [] { return util::epoch_ms(); };
  exportServices.timeText = [] {
    return std::make_unique<qt::QtTimeText>(qt::QtTimeText::current());
  };
  qt::ExportController exports(std::move(exportServices));
  AppServices services;
  services.exports = &exports;

  IncidentsWindow incidents(engine, services);
  std::unique_ptr<platform::Notifications> notices;
  if (notifications) {
    notices = std::make_unique<platform::Notifications>();
    notices->configure(engine);
    QObject::connect(notices.get(), &platform::Notifications::openIncidentsRequested, &incidents,
                     [&] {
                       say("[open incidents]");
                       incidents.show();
                     });
  }
  QObject::connect(&incidents, &IncidentsWindow::shown, [] { say("[incidents shown]"); });
  engine.connect();

  RouteStack path;
  path.push(*route);
  RouteWindow window(engine, services, path);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    window.move(screen->availableGeometry().topLeft() + QPoint(40, 40));
  window.show();

  // "[ready]" once the panel has its answer (a detail, or a failure).
  auto* readyPoll = new QTimer(&qapp);
  int waited = 0;
  QObject::connect(readyPoll, &QTimer::timeout, [&] {
    waited += 100;
    if (!settled(window.panel()) && waited < 8000) return;
    readyPoll->stop();
    // Let a reply that arrived just now be painted.
    QTimer::singleShot(300, &qapp, [&] {
      say("[ready]");
      say(describe(window.panel()));
      if (screenshot.empty()) return;
      if (scrollEnd) {
        for (auto* area : window.panel()->findChildren<QScrollArea*>())
          area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
      }
      const bool ok = window.grab().save(QString::fromStdString(screenshot));
      say(ok ? "[saved " + screenshot + "]" : "[could not save " + screenshot + "]");
      qapp.exit(ok ? 0 : 1);
    });
  });
  readyPoll->start(100);

  // With --screenshot the tool ends by itself; standard input is not read
  // (its end would quit at once).
  std::unique_ptr<qt::StdinLines> input;
  if (screenshot.empty()) input = std::make_unique<qt::StdinLines>([&](const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "open-incidents") {
      incidents.show();
    } else if (verb == "notify") {
      std::string kind;
      in >> kind;
      const bool started = kind != "recovery";
      if (engine.notifyTransition)
        engine.notifyTransition(started, started ? "Test incident" : "Test recovery", false);
    } else if (verb == "windows") {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        const QRect g = w->geometry();
        std::ostringstream out;
        out << "[window \"" << w->windowTitle().toStdString() << "\" " << g.x() << "," << g.y()
            << " " << g.width() << "x" << g.height() << "]";
        say(out.str());
      }
      say("[end windows]");
    } else if (verb == "grab") {
      std::string rest;
      std::getline(in, rest);
      const auto cut = rest.rfind(' ');
      const QString title = QString::fromStdString(rest.substr(1, cut - 1));
      const QString file = QString::fromStdString(rest.substr(cut + 1));
      QWidget* w = windowTitled(title);
      say(w && w->grab().save(file) ? "[saved " + file.toStdString() + "]" : "[no such window]");
    } else if (verb == "quit") {
      qapp.quit();
    }
  }, [] { return true; });
  return qapp.exec();
}
