// The live model over a stand-in service, for panel tests, the panel
// gallery and the panel benchmarks: the service answers from lists and
// details the caller holds, on the event loop after the call (as the real
// client does), or holds detail answers until told. The model's clock
// stands still; times are formatted in UTC with English names; saving asks
// a chooser the test answers.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/live/service_client.h"
#include "core/testing/fake_clock.h"
#include "core/testing/fake_save_chooser.h"
#include "gui/navigation/panel_context.h"
#include "gui/navigation/route_stack.h"
#include "qt/export/export_controller.h"
#include "qt/live/engine_client.h"

namespace app::gui::testing {

class StubService final : public live::ServiceClient {
 public:
  std::vector<Incident> incidents;
  std::vector<SessionSummary> sessions;
  std::map<std::string, IncidentDetail> incidentDetails;
  std::map<std::string, SessionDetail> sessionDetails;

  // While true, detail questions wait until answerHeld(): a slow service.
  bool holdDetails = false;
  // Every detail id asked for, oldest first.
  std::vector<std::string> incidentAsks, sessionAsks;
  int sessionListAsks = 0;
  int incidentListAsks = 0;

  // Answers every held detail question from the maps as they are now
  // (nothing for an id they do not hold: a failed or timed-out request).
  void answerHeld();
  size_t heldCount() const { return heldIncident_.size() + heldSession_.size(); }
  // The event connection reports the incident list.
  void publishIncidents();

  void start() override {}
  void send(link::Command, Callback<bool> done) override;
  void fetchConfig(Callback<std::optional<korvanelle::v1::Config>>) override {}
  void exportDiagnostics(Callback<std::optional<std::string>> done) override;
  void fetchSessions(uint32_t, Callback<std::optional<std::vector<SessionSummary>>> done) override;
  void fetchIncidents(uint32_t, Callback<std::optional<std::vector<Incident>>> done) override;
  void fetchReport(uint32_t, Callback<std::optional<NetworkReport>> done) override;
  void fetchIncidentDetail(std::string id, Callback<std::optional<IncidentDetail>> done) override;
  void fetchSessionDetail(std::string id, Callback<std::optional<SessionDetail>> done) override;

 private:
  std::deque<std::pair<std::string, Callback<std::optional<IncidentDetail>>>> heldIncident_;
  std::deque<std::pair<std::string, Callback<std::optional<SessionDetail>>>> heldSession_;
};

// 2023-11-14 22:13:20 UTC.
inline constexpr uint64_t kRigNow = 1'700'000'000'000;

struct PanelRig {
  explicit PanelRig(uint64_t nowMs = kRigNow);
  ~PanelRig();

  // Puts lists into the service and waits until the model holds them.
  bool setLists(std::vector<Incident> incidents, std::vector<SessionSummary> sessions);
  PanelContext context() { return PanelContext{*engine, path, services}; }

  app::testing::FakeClock clock;
  StubService* service = nullptr;  // owned by the model
  std::unique_ptr<qt::EngineClient> engine;
  RouteStack path;
  app::testing::FakeSaveChooser chooser;
  int beeps = 0;
  std::unique_ptr<qt::ExportController> exports;
  AppServices services;
};

}  // namespace app::gui::testing
