// The live model for the popover's widget tests, fed by hand (the shared
// EngineRig): statuses and latency samples arrive as the service would send
// them, session lists as the answer to the model's own fetch, detections
// and endpoints as the watcher reports them, the network as its source
// does.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qt/testing/engine_rig.h"

namespace app::gui::popover::testing {

struct ModelRig : qt::testing::EngineRig {
  // Onboarding finished unless the preferences say otherwise.
  explicit ModelRig(std::map<std::string, std::string> prefs = {{"onboardingComplete", "true"}})
      : EngineRig(std::move(prefs)) {
    connect();
  }

  void status(const Status& s) { client->onStatus(s, false); }
  // `count` samples around `ms`.
  void samples(int count, double ms = 24) {
    for (int i = 0; i < count; ++i) client->onMeasurement(ms + (i * 7) % 13);
  }
  // The model fetches the list; every fetch is answered with `list`.
  void sessions(const std::vector<SessionSummary>& list) {
    model->live().refreshSessions();
    while (!client->sessionFetches.empty()) FakeClient::pop(client->sessionFetches, list);
  }
  // The watcher reports `d`; the session update it starts is accepted.
  void detect(const std::optional<RealtimeDetection>& d) {
    watcher->onDetection(d);
    while (client->pending<link::command::SetRealtimeSession>()) {
      client->answer<link::command::SetRealtimeSession>(true);
      sessions({});
    }
  }
  void endpoint(const std::string& label, const std::string& host, uint32_t port) {
    watcher->onTarget(label, host, port);
  }
  void networkIs(const NetworkContextInfo& info) { network->onChange(info); }
  // How many commands of type T the model sent.
  template <typename T>
  std::size_t sentCount() const {
    return client->sentOf<T>().size();
  }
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
