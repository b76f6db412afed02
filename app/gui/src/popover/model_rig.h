// The live model for the popover's widget tests, fed by hand: statuses and
// latency samples arrive as the service would send them, session lists as
// the answer to the model's own fetch, detections and endpoints as the
// watcher reports them, the network as its source does. Every command the
// model sends is recorded and answered with success.
#pragma once

#include <QCoreApplication>

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "live/engine_client.h"
#include "live/preferences.h"

namespace app::gui::popover::testing {

struct ModelRig {
  struct Client final : live::ServiceClient {
    std::vector<link::Command> sent;
    std::vector<Callback<std::optional<std::vector<SessionSummary>>>> sessionFetches;
    void start() override {}
    void send(link::Command cmd, Callback<bool> done) override {
      sent.push_back(std::move(cmd));
      if (done) done(true);
    }
    void fetchConfig(Callback<std::optional<korvanelle::v1::Config>>) override {}
    void exportDiagnostics(Callback<std::optional<std::string>>) override {}
    void fetchSessions(uint32_t, Callback<std::optional<std::vector<SessionSummary>>> done) override {
      sessionFetches.push_back(std::move(done));
    }
    void fetchIncidents(uint32_t, Callback<std::optional<std::vector<Incident>>>) override {}
    void fetchReport(uint32_t, Callback<std::optional<NetworkReport>>) override {}
    void fetchIncidentDetail(std::string, Callback<std::optional<IncidentDetail>>) override {}
    void fetchSessionDetail(std::string, Callback<std::optional<SessionDetail>>) override {}
    template <typename T>
    int count() const {
      int n = 0;
      for (const auto& c : sent) n += std::holds_alternative<T>(c) ? 1 : 0;
      return n;
    }
  };
  struct Watcher final : live::RealtimeAppWatcher {
    void start() override {}
  };
  struct Network final : live::NetworkContextSource {
    void start() override {}
  };

  Client* client = nullptr;
  Watcher* watcher = nullptr;
  Network* network = nullptr;
  live::MemoryPreferenceStore* store = nullptr;
  std::unique_ptr<qt::EngineClient> model;

  // Onboarding finished unless the preferences say otherwise.
  explicit ModelRig(std::map<std::string, std::string> prefs = {{"onboardingComplete", "true"}}) {
    using namespace std::chrono_literals;
    qt::EngineClientParts parts;
    parts.makeClient = [this] {
      auto c = std::make_unique<Client>();
      client = c.get();
      return c;
    };
    auto s = std::make_unique<live::MemoryPreferenceStore>();
    s->values = std::move(prefs);
    store = s.get();
    parts.preferences = std::move(s);
    auto w = std::make_unique<Watcher>();
    watcher = w.get();
    parts.watcher = std::move(w);
    auto n = std::make_unique<Network>();
    network = n.get();
    parts.network = std::move(n);
    parts.loginItemEnabled = [] { return false; };
    parts.timing.watchdogPeriod = 1h;
    parts.timing.reconcileRetry = 1h;
    model = std::make_unique<qt::EngineClient>(std::move(parts));
    model->connect();
    QCoreApplication::processEvents();
  }

  void status(const Status& s) { client->onStatus(s, false); }
  // `count` samples around `ms`.
  void samples(int count, double ms = 24) {
    for (int i = 0; i < count; ++i) client->onMeasurement(ms + (i * 7) % 13);
  }
  // The model fetches the list; the fetch is answered with `list`.
  void sessions(std::vector<SessionSummary> list) {
    model->refreshSessions();
    while (!client->sessionFetches.empty()) {
      auto done = std::move(client->sessionFetches.front());
      client->sessionFetches.erase(client->sessionFetches.begin());
      done(list);
    }
  }
  void detect(const std::optional<RealtimeDetection>& d) {
    watcher->onDetection(d);
    sessions({});
  }
  void endpoint(const std::string& label, const std::string& host, uint32_t port) {
    watcher->onTarget(label, host, port);
  }
  void networkIs(const NetworkContextInfo& info) { network->onChange(info); }
};

// Statuses the tests start from.
inline Status healthyStatus() {
  Status s;
  s.state = ConnectionState::healthy;
  s.metrics = Metrics{23.7, 3.2, 0};
  s.verdict = Verdict{"All checks pass. Your connection looks stable.",
                      Verdict::CulpritTag::inconclusive};
  s.uptimeMs = 3'723'000;
  s.internetControlsUp = 2;
  s.internetControlsTotal = 2;
  return s;
}

inline SessionSummary finishedSession(std::string id, std::string label, int64_t score,
                                      std::string headline) {
  SessionSummary s;
  s.id = std::move(id);
  s.appLabel = std::move(label);
  s.score = score;
  s.enoughData = true;
  s.headline = std::move(headline);
  s.startTs = 1'700'000'000'000ULL;
  s.endTs = s.startTs + 1'800'000;
  return s;
}

}  // namespace app::gui::popover::testing
