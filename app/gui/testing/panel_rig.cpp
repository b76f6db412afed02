/*
 * PanelRig connects a real engine client to a StubService and fixed helpers, then lets tests
 * change the stub's public fields. Requests are answered through a zero timer, so replies arrive
 * only while the event loop runs. Held detail questions are the exception: answerHeld calls their
 * callbacks directly. A QCoreApplication must exist before the rig is built.
 */
#include "gui/testing/panel_rig.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/link/replies.h"
#include "core/live/preferences.h"
#include "core/present/testing/fake_time_text.h"
#include "gui/testing/render.h"

namespace app::gui::testing {

namespace {

// After the call that asked, on the main thread.
template <typename F>
void later(F f) {
  // The application object is the timer's context, so the call runs on its thread and is dropped
  // once that object is gone.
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
  // The queues are emptied before any callback runs. A callback that asks again while details are
  // held then joins the next round instead of changing the queue being walked.
  auto incidents = std::move(heldIncident_);
  auto sessions = std::move(heldSession_);
  heldIncident_.clear();
  heldSession_.clear();
  for (auto& [id, done] : incidents) done(incidentReply(id));
  for (auto& [id, done] : sessions) done(sessionReply(id));
}

void StubService::publishIncidents() {
  if (onIncidents) onIncidents(incidents);
}

std::optional<korvanelle::v1::Envelope> StubService::incidentReply(const std::string& id) const {
  auto d = lookup(incidentDetails, id);
  return d ? std::optional(link::reply::incidentDetail(*d)) : std::nullopt;
}

std::optional<korvanelle::v1::Envelope> StubService::sessionReply(const std::string& id) const {
  auto d = lookup(sessionDetails, id);
  return d ? std::optional(link::reply::sessionDetail(*d)) : std::nullopt;
}

void StubService::request(korvanelle::v1::Request r, Reply done) {
  using R = korvanelle::v1::Request;
  std::optional<korvanelle::v1::Envelope> answer;
  switch (r.body_case()) {
    case R::kGetSettings:
      return;  // never answered
    case R::kExportDiagnostics:
    case R::kGetReport:
      // The answer stays empty, and the callback still gets it later, as a failure.
      break;  // fails
    case R::kGetSessions:
      ++sessionListAsks;
      answer = link::reply::sessions(sessions);
      break;
    case R::kGetIncidents:
      ++incidentListAsks;
      answer = link::reply::incidents(incidents);
      break;
    case R::kGetIncident:
      // Recorded before the hold check, so held questions count as asked too.
      incidentAsks.push_back(r.get_incident().id());
      if (holdDetails) {
        // Only the id is kept: the reply is looked up in answerHeld, so details changed in the
        // meantime are what the caller gets.
        heldIncident_.emplace_back(r.get_incident().id(), std::move(done));
        return;
      }
      answer = incidentReply(r.get_incident().id());
      break;
    case R::kGetSession:
      sessionAsks.push_back(r.get_session().id());
      if (holdDetails) {
        heldSession_.emplace_back(r.get_session().id(), std::move(done));
        return;
      }
      answer = sessionReply(r.get_session().id());
      break;
    default:
      answer = link::reply::ack();
      break;  // every command succeeds
  }
  // The answer was built during the request, so later changes to the lists don't reach it.
  later([answer = std::move(answer), done = std::move(done)] { done(answer); });
}

PanelRig::PanelRig(uint64_t nowMs) {
  clock.wall = nowMs;
  qt::EngineClientParts parts;
  parts.makeClient = [this] {
    auto stub = std::make_unique<StubService>();
    // The engine owns the stub; this plain pointer is valid only while the engine lives.
    service = stub.get();
    return stub;
  };
  parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
  parts.network = std::make_unique<NoNetwork>();
  // The clock is declared before the engine, so it is destroyed after the engine that points to
  // it.
  parts.clock = &clock;
  parts.loginItemEnabled = [] { return false; };
  // Long enough that the watchdog doesn't fire in the middle of a test.
  parts.timing.watchdogPeriod = std::chrono::hours(1);
  engine = std::make_unique<qt::EngineClient>(std::move(parts));
  engine->connect();
  // Runs the replies queued while connecting, before the caller sees the rig.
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
  // Compares whole lists, so a late reply carrying earlier lists doesn't end the wait. Returns
  // false if waitFor times out.
  return waitFor([this] {
    return engine->live().incidents() == service->incidents && engine->live().sessions() == service->sessions;
  });
}

}  // namespace app::gui::testing
