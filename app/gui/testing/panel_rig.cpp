#include "gui/testing/panel_rig.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/live/preferences.h"
#include "core/present/testing/fake_time_text.h"
#include "gui/testing/render.h"

namespace app::gui::testing {

namespace {

// After the call that asked, on the main thread.
template <typename F>
void later(F f) {
  QTimer::singleShot(0, QCoreApplication::instance(), std::move(f));
}

template <typename T>
std::optional<T> lookup(const std::map<std::string, T>& map, const std::string& id) {
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

struct NoNetwork final : live::NetworkContextSource {
  void start() override {}
};

}  // namespace

void StubService::answerHeld() {
  auto incidents = std::move(heldIncident_);
  auto sessions = std::move(heldSession_);
  heldIncident_.clear();
  heldSession_.clear();
  for (auto& [id, done] : incidents) done(lookup(incidentDetails, id));
  for (auto& [id, done] : sessions) done(lookup(sessionDetails, id));
}

void StubService::publishIncidents() {
  if (onIncidents) onIncidents(incidents);
}

void StubService::send(link::Command, Callback<bool> done) {
  later([done = std::move(done)] { done(true); });
}

void StubService::exportDiagnostics(Callback<std::optional<std::string>> done) {
  later([done = std::move(done)] { done(std::nullopt); });
}

void StubService::fetchSessions(uint32_t,
                                Callback<std::optional<std::vector<SessionSummary>>> done) {
  ++sessionListAsks;
  later([list = sessions, done = std::move(done)] { done(list); });
}

void StubService::fetchIncidents(uint32_t, Callback<std::optional<std::vector<Incident>>> done) {
  ++incidentListAsks;
  later([list = incidents, done = std::move(done)] { done(list); });
}

void StubService::fetchReport(uint32_t, Callback<std::optional<NetworkReport>> done) {
  later([done = std::move(done)] { done(std::nullopt); });
}

void StubService::fetchIncidentDetail(std::string id,
                                      Callback<std::optional<IncidentDetail>> done) {
  incidentAsks.push_back(id);
  if (holdDetails) {
    heldIncident_.emplace_back(std::move(id), std::move(done));
    return;
  }
  later([value = lookup(incidentDetails, id), done = std::move(done)] { done(value); });
}

void StubService::fetchSessionDetail(std::string id, Callback<std::optional<SessionDetail>> done) {
  sessionAsks.push_back(id);
  if (holdDetails) {
    heldSession_.emplace_back(std::move(id), std::move(done));
    return;
  }
  later([value = lookup(sessionDetails, id), done = std::move(done)] { done(value); });
}

PanelRig::PanelRig(uint64_t nowMs) {
  clock.wall = nowMs;
  qt::EngineClientParts parts;
  parts.makeClient = [this] {
    auto stub = std::make_unique<StubService>();
    service = stub.get();
    return stub;
  };
  parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
  parts.network = std::make_unique<NoNetwork>();
  parts.clock = &clock;
  parts.loginItemEnabled = [] { return false; };
  parts.timing.watchdogPeriod = std::chrono::hours(1);
  engine = std::make_unique<qt::EngineClient>(std::move(parts));
  engine->connect();
  QCoreApplication::processEvents();

  auto timeText = [] { return std::make_unique<present::testing::FakeTimeText>(); };
  qt::ExportController::Services exportServices;
  exportServices.chooser = &chooser;
  exportServices.beep = [this] { ++beeps; };
  exportServices.nowMs = [this] { return clock.wall; };
  exportServices.timeText = timeText;
  exports = std::make_unique<qt::ExportController>(std::move(exportServices));
  services.exports = exports.get();
  services.timeText = timeText;
}

PanelRig::~PanelRig() = default;

bool PanelRig::setLists(std::vector<Incident> incidents, std::vector<SessionSummary> sessions) {
  service->incidents = std::move(incidents);
  service->sessions = std::move(sessions);
  engine->live().refreshIncidents();
  engine->live().refreshSessions();
  return waitFor([this] {
    return engine->live().incidents() == service->incidents && engine->live().sessions() == service->sessions;
  });
}

}  // namespace app::gui::testing
