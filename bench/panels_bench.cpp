// The history panels over the most history the service keeps: the lists
// and details are fetched once through the application's own socket client
// from the real request handler over a full week's database
// (max_history.h); then each benchmark times what the user waits for on
// screen, offscreen at the popover's size:
//   - the history panel from its route being pushed to painted (either tab);
//   - an incident detail from its answer arriving to painted, windows
//     included;
//   - the session recap of the open 3.4-hour session from its detail
//     arriving to painted.
// Times are wall time per iteration (manual timing around the steps named).
#include <benchmark/benchmark.h>

#include "benchmark_args.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "core/live/service_requests.h"
#include "gui/components/panel_parts.h"
#include "gui/components/panel_scroll.h"
#include "gui/history/history_panel.h"
#include "gui/history/incident_detail_panel.h"
#include "gui/navigation/panel_header.h"
#include "gui/session/session_recap_panel.h"
#include "gui/shell/panel_factory.h"
#include "gui/testing/panel_rig.h"
#include "gui/testing/render.h"
#include "gui/theme/font.h"
#include "handler/testing/test_service.h"
#include "max_history.h"
#include "qt/link/service_link.h"
#include "qt/live/engine_client.h"
#include "store/store.h"

namespace {

using namespace app;
using namespace app::gui;
using present::popover::Route;

// A fixed clock shared by the database rows, the service and the panel rigs, so that ages and
// session ids agree between them.
constexpr uint64_t kNow = 1'765'000'000'000;
constexpr int kPushedHeight = 440;

// As it never returns, callers can use a checked value right after it, and the `catch` in
// `history` needs no return value.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "panels_bench: %s\n", what.c_str());
  std::exit(1);
}

// What the week's database answers, fetched once.
struct History {
  std::vector<Incident> incidents;
  std::vector<SessionSummary> sessions;
  // The detail of the first incident in the fetched list.
  IncidentDetail incident;
  SessionDetail openSession;
  // The fetch times are measured once and reported as counters; they are not part of the iteration
  // times.
  double incidentFetchMs = 0;
  double sessionFetchMs = 0;
};

// Turns a callback-style request into a blocking one: `fetch` gets a callback that stores the
// answer, and the call waits up to 30 s for it. A timeout or an empty answer ends the program, so
// the callback cannot outlive the locals it refers to and a returned value is always present.
template <typename T, typename Fetch>
T fetchOnce(Fetch fetch, const char* what, double* ms = nullptr) {
  std::optional<T> value;
  // Kept apart from `value` so that an empty answer ends the wait at once instead of running into
  // the timeout.
  bool done = false;
  QElapsedTimer timer;
  timer.start();
  fetch([&](std::optional<T> v) {
    value = std::move(v);
    done = true;
  });
  if (!gui::testing::waitFor([&] { return done; }, 30'000) || !value) die(std::string("no ") + what);
  if (ms) *ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  return std::move(*value);
}

// The first call builds the database, starts the service and fetches everything; later calls
// return the same object. Exceptions end the program here, because a static whose initialization
// throws would be tried again on the next call.
const History& history() {
  static const History h = [] {
    try {
      zr::handler::testing::ServiceOptions options;
      options.retention_ms = bench::kWeekMs;
      options.now_ms = [] { return kNow; };
      options.blocking_threads = 4;
      zr::handler::testing::TestService service("korvanelle-panels-bench", std::move(options));
      auto opened = zr::store::Store::open(service.dir() + "/zr.sqlite");
      if (!opened.ok()) die(opened.error().text());
      // The store is filled before it is moved into the service, so the first request already
      // finds the whole week.
      if (auto r = bench::write_max_history(*opened, kNow); !r.ok()) die(r.error().text());
      service.start(std::move(opened).value());

      qt::ServiceLink link(service.socket_path());
      History out;
      out.incidents = fetchOnce<std::vector<Incident>>(
          [&](auto done) { live::fetchIncidents(link, 0, done); }, "incident list");
      out.sessions = fetchOnce<std::vector<SessionSummary>>(
          [&](auto done) { live::fetchSessions(link, 0, done); }, "session list");
      // Needs the incident list from above, which must not be empty, for the id.
      out.incident = fetchOnce<IncidentDetail>(
          [&](auto done) { live::fetchIncidentDetail(link, out.incidents.front().id, done); },
          "incident detail", &out.incidentFetchMs);
      out.openSession = fetchOnce<SessionDetail>(
          [&](auto done) {
            // The id is computed, not looked up, so it must use the same `kNow` as the writer:
            // session 49 is "session-1764987904000-1".
            live::fetchSessionDetail(link, bench::session_id(kNow, bench::kSessions - 1), done);
          },
          "session detail", &out.sessionFetchMs);
      service.stop();
      return out;
    } catch (const std::exception& e) {
      die(e.what());
    }
  }();
  return h;
}

// The popover's pushed column around a panel.
struct Pushed {
  QWidget host;
  // Owned by `host` through Qt's parent link and deleted with it. Its real type follows from the
  // route, so callers cast it to the panel they asked for.
  QWidget* panel = nullptr;
  Pushed(PanelContext context, const Route& route) {
    host.setFixedWidth(324);
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new PanelHeader(&host);
    header->setTitle(QStringLiteral("Investigation"));
    column->addWidget(header);
    column->addWidget(new Divider(&host));
    panel = buildPanel(route, context, kPushedHeight, &host);
    column->addWidget(panel, 0, Qt::AlignTop);
    // Takes up the spare height, so the panel stays directly below the divider.
    column->addStretch(1);
  }
  void paint() { benchmark::DoNotOptimize(gui::testing::render(host, QSize(324, 485))); }
};

// Argument 0 opens the sessions tab, 1 the incidents tab. Each iteration builds a new panel, and
// its destruction falls after the time has been read.
void BM_HistoryPanelPushedToPainted(benchmark::State& state) {
  const History& h = history();
  gui::testing::PanelRig rig(kNow);
  if (!rig.setLists(h.incidents, h.sessions)) state.SkipWithError("lists did not arrive");
  const auto section = state.range(0) == 0 ? present::history::Section::sessions
                                           : present::history::Section::incidents;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    Pushed pushed(rig.context(), Route::history());
    static_cast<HistoryPanel*>(pushed.panel)->setSection(section);
    pushed.paint();
    // `SetIterationTime` takes seconds, hence nanoseconds / 1e9.
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
  state.counters["incidents"] = static_cast<double>(h.incidents.size());
  state.counters["sessions"] = static_cast<double>(h.sessions.size());
}

// One repaint of the Incidents tab, scrolled half-way down the longest list:
// what every scroll step and every clock tick costs while it is open.
void BM_IncidentsTabRepainted(benchmark::State& state) {
  const History& h = history();
  gui::testing::PanelRig rig(kNow);
  if (!rig.setLists(h.incidents, h.sessions)) state.SkipWithError("lists did not arrive");
  // Built once outside the loop, so that only the repaint is measured.
  Pushed pushed(rig.context(), Route::history());
  auto* panel = static_cast<HistoryPanel*>(pushed.panel);
  panel->setSection(present::history::Section::incidents);
  pushed.paint();
  QScrollBar* bar = panel->incidentsScroll()->verticalScrollBar();
  // Set after a first paint, because a scroll bar's range depends on content that has been laid
  // out.
  bar->setValue(bar->maximum() / 2);
  for (auto _ : state) pushed.paint();
  state.counters["incidents"] = static_cast<double>(h.incidents.size());
}

// Times only the step from answer to painted panel. The rig holds back the detail, so building the
// panel and painting its waiting state happen before the timer starts; `answerHeld` then releases
// it. `Panel` must be the type that `route` builds, as the cast is unchecked, and `ready` tells
// from the panel's state whether the detail is really shown.
template <typename Panel, typename Ready>
void detailArrivesToPainted(benchmark::State& state, const Route& route, Ready ready) {
  const History& h = history();
  gui::testing::PanelRig rig(kNow);
  rig.setLists(h.incidents, h.sessions);
  rig.service->incidentDetails[h.incident.incident.id] = h.incident;
  rig.service->sessionDetails[h.openSession.summary.id] = h.openSession;
  // Must be set before a panel is built, or the answer would not wait for the timer.
  rig.service->holdDetails = true;
  for (auto _ : state) {
    Pushed pushed(rig.context(), route);
    pushed.paint();  // asked, waiting
    QElapsedTimer timer;
    timer.start();
    rig.service->answerHeld();
    pushed.paint();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    // Checked after the time is recorded, so the check itself costs the result nothing.
    if (!ready(*static_cast<Panel*>(pushed.panel))) state.SkipWithError("no detail shown");
  }
}

void BM_IncidentDetailAnswerToPainted(benchmark::State& state) {
  const History& h = history();
  detailArrivesToPainted<IncidentDetailPanel>(
      state, Route::incident(h.incident.incident.id), [](const IncidentDetailPanel& p) {
        return p.state() == present::history::DetailState::detailed;
      });
  // All three windows together, the number of samples behind the painted detail.
  state.counters["measurements"] = static_cast<double>(
      h.incident.before.size() + h.incident.during.size() + h.incident.after.size());
  state.counters["fetch_ms"] = h.incidentFetchMs;
}

void BM_RecapAnswerToPainted(benchmark::State& state) {
  const History& h = history();
  detailArrivesToPainted<SessionRecapPanel>(
      state, Route::session(h.openSession.summary.id), [](const SessionRecapPanel& p) {
        return p.state() == present::session::RecapState::ready;
      });
  state.counters["samples"] = static_cast<double>(h.openSession.timeline.size());
  state.counters["markers"] = static_cast<double>(h.openSession.markers.size());
  // The single fetch made in `history`, given beside the paint time for comparison.
  state.counters["fetch_ms"] = h.sessionFetchMs;
}

// `UseManualTime` makes the library use the times set in the loop. The repaint benchmark below
// goes without it, as its whole loop body is what it measures.
BENCHMARK(BM_HistoryPanelPushedToPainted)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncidentsTabRepainted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IncidentDetailAnswerToPainted)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecapAnswerToPainted)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  // Qt picks its platform plugin when the application object is constructed, so this has to come
  // first. A value already in the environment is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  applyApplicationFont(app);
  // Fetches the data before any benchmark runs, so that none of them pays for filling the
  // database. It comes after the application object, which Qt's event handling needs.
  history();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
