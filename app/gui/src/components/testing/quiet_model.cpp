/*
 * Builds an EngineClient for tests whose service client and network source do nothing, so it has
 * no input of its own from either. Preferences live in memory, and the login item reads as
 * disabled.
 */
#include "components/testing/quiet_model.h"

#include "live/network_source.h"
#include "live/preferences.h"
#include "live/service_client.h"

namespace app::gui::testing {

namespace {

using namespace std::chrono_literals;

// Requests are dropped and their callbacks are not run, neither with a result nor with a failure,
// so code waiting for a reply stays in its waiting state.
struct QuietClient final : live::ServiceClient {
  void start() override {}
  void send(link::Command, Callback<bool>) override {}
  void fetchConfig(Callback<std::optional<korvanelle::v1::Config>>) override {}
  void exportDiagnostics(Callback<std::optional<std::string>>) override {}
  void fetchSessions(uint32_t, Callback<std::optional<std::vector<SessionSummary>>>) override {}
  void fetchIncidents(uint32_t, Callback<std::optional<std::vector<Incident>>>) override {}
  void fetchReport(uint32_t, Callback<std::optional<NetworkReport>>) override {}
  void fetchIncidentDetail(std::string, Callback<std::optional<IncidentDetail>>) override {}
  void fetchSessionDetail(std::string, Callback<std::optional<SessionDetail>>) override {}
};

struct NoNetwork final : live::NetworkContextSource {
  void start() override {}
};

}  // namespace

std::unique_ptr<qt::EngineClient> quietModel() {
  qt::EngineClientParts parts;
  parts.makeClient = [] { return std::make_unique<QuietClient>(); };
  parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
  parts.network = std::make_unique<NoNetwork>();
  parts.loginItemEnabled = [] { return false; };
  // An hour is far longer than a short test runs, so neither period should elapse during one.
  parts.timing.watchdogPeriod = 1h;
  parts.timing.reconcileRetry = 1h;
  auto engine = std::make_unique<qt::EngineClient>(std::move(parts));
  engine->connect();
  return engine;
}

}  // namespace app::gui::testing
