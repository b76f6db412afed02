// What the live model needs of its socket client: the event slots it fills
// and the requests it makes. The application's client is qt::ServiceLink;
// tests put a fake behind the same interface. Every slot and callback runs
// on the main thread, after the call that asked for it has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/appmodel/types.h"
#include "core/link/event_connection.h"
#include "core/link/requests.h"
#include "core/live/settings_answer.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace app::live {

class ServiceClient {
 public:
  virtual ~ServiceClient() = default;

  // Event slots, filled before start(). An empty slot drops.
  std::function<void(const Status&, bool isStale)> onStatus;
  std::function<void(double latencyMs)> onMeasurement;
  std::function<void(const std::vector<Incident>&)> onIncidents;
  std::function<void()> onIncidentActivity;
  std::function<void(const std::string& line)> onNetmonEvent;
  std::function<void(link::ConnectionLink)> onLinkChange;

  // Starts the event connection; later calls do nothing.
  virtual void start() = 0;

  template <typename T>
  using Callback = std::function<void(T)>;
  // true when the service answered without an error.
  virtual void send(link::Command cmd, Callback<bool> done) = 0;
  // A settings update (one of the Update… commands) with the service's
  // answer: what it stored, or why it stored nothing. A client that cannot
  // read the answer reports an accepted update without a configuration.
  virtual void updateSettings(link::Command cmd, Callback<SettingsReply> done) {
    send(std::move(cmd), [done = std::move(done)](bool ok) {
      if (done) done(ok ? SettingsReply{SettingsReply::Kind::stored, {}, {}} : SettingsReply{});
    });
  }
  // nullopt on any failure.
  virtual void fetchConfig(Callback<std::optional<korvanelle::v1::Config>> done) = 0;
  virtual void exportDiagnostics(Callback<std::optional<std::string>> done) = 0;
  virtual void fetchSessions(uint32_t windowHours,
                             Callback<std::optional<std::vector<SessionSummary>>> done) = 0;
  virtual void fetchIncidents(uint32_t windowMs,
                              Callback<std::optional<std::vector<Incident>>> done) = 0;
  virtual void fetchReport(uint32_t windowHours, Callback<std::optional<NetworkReport>> done) = 0;
  virtual void fetchIncidentDetail(std::string id,
                                   Callback<std::optional<IncidentDetail>> done) = 0;
  virtual void fetchSessionDetail(std::string id, Callback<std::optional<SessionDetail>> done) = 0;
};

}  // namespace app::live
