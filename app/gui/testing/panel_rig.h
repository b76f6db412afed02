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
  // Commands succeed; lists and details come from the fields above; the
  // report and the export fail; the settings are never answered.
  void request(korvanelle::v1::Request request, Reply done) override;

 private:
  std::optional<korvanelle::v1::Envelope> incidentReply(const std::string& id) const;
  std::optional<korvanelle::v1::Envelope> sessionReply(const std::string& id) const;

  std::deque<std::pair<std::string, Reply>> heldIncident_;
  std::deque<std::pair<std::string, Reply>> heldSession_;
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
