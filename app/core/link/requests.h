// Everything the application asks of the service besides the event stream.
// Every request uses a connection of its own (open, handshake, one request,
// one reply, close) with 4-second send and receive time-outs, and all
// requests run one after another on one worker thread. The diagnostics
// export alone waits longer for its reply (kExportTimeoutSeconds).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/appmodel/realtime.h"
#include "core/appmodel/types.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace app::link {

namespace pb = ::korvanelle::v1;

// The state-changing requests.
namespace command {
struct SetServerTarget {
  std::string label, host;
  uint32_t port = 0;  // empty label and host with port 0 clear the target
};
struct SetRealtimeSession {
  std::optional<RealtimeDetection> detection;
  std::string endpointLabel, endpointHost;
  uint32_t endpointPort = 0;
};
struct MarkLag {
  std::string note;
};
struct UpdateMonitoring {
  pb::MonitoringConfig config;
};
struct UpdateNotifications {
  pb::NotificationConfig config;
};
struct UpdateGeneral {
  pb::GeneralConfig config;
};
struct UpdateLogs {
  pb::LogsConfig config;
};
struct SetNetworkContext {
  pb::NetworkContext context;
};
struct UpdateCustomTarget {
  pb::TargetConfig config;
};
struct UpdateStream {
  pb::StreamConfig config;
};
struct PauseMonitoring {};
struct ResumeMonitoring {};
struct ClearHistory {};
}  // namespace command

using Command =
    std::variant<command::SetServerTarget, command::SetRealtimeSession, command::MarkLag,
                 command::UpdateMonitoring, command::UpdateNotifications, command::UpdateGeneral,
                 command::UpdateLogs, command::SetNetworkContext, command::UpdateCustomTarget,
                 command::UpdateStream, command::PauseMonitoring, command::ResumeMonitoring,
                 command::ClearHistory>;

// The Request for `cmd` with `id`. An update carries only its own section.
pb::Request makeRequest(const Command& cmd, uint64_t id);

// A fresh request id, uniform over 1 … 2^64−1 (0 and 1 belong to the
// handshake and the subscription).
uint64_t newRequestId();

inline constexpr int kRequestTimeoutSeconds = 4;
// The service copies the whole database and packs it before it answers; a
// week of history (the most it keeps) takes about 2.5 s on a loaded test
// machine, so 4 s would turn slower disks' successful exports into failures.
inline constexpr int kExportTimeoutSeconds = 60;

// One whole exchange on this thread. nullopt when the service is not
// running (no log line), when the reply ends early or announces a bad
// length (no line), when a read times out (the time-out line), or when the
// handshake, the write or the reply's decoding fails ("[Korvanelle] IPC
// round-trip failed: …"). The socket is closed on every path.
std::optional<pb::Envelope> runRoundTrip(const pb::Request& request, const std::string& socketPath,
                                         int timeoutSeconds = kRequestTimeoutSeconds);

class RequestClient {
 public:
  template <typename T>
  using Callback = std::function<void(T)>;

  explicit RequestClient(std::string socketPath);
  // Finishes the exchange in progress; queued requests are dropped without
  // their callbacks.
  ~RequestClient();
  RequestClient(const RequestClient&) = delete;
  RequestClient& operator=(const RequestClient&) = delete;

  // All callbacks run on the worker thread, once each, in submission order.
  // true when the service answered without an error.
  void send(Command cmd, Callback<bool> done);
  // A settings update: the configuration the service answered with, or its
  // error text; nullopt on failure (not running, broken exchange).
  struct SettingsAnswer {
    std::optional<pb::Config> stored;
    std::optional<std::string> error;
  };
  void updateSettings(Command cmd, Callback<std::optional<SettingsAnswer>> done);
  void fetchConfig(Callback<std::optional<pb::Config>> done);
  // The archive's path (also when empty); nullopt on failure or an error reply.
  void exportDiagnostics(Callback<std::optional<std::string>> done);
  // The lists: nullopt on failure, so that a failure is told apart from an
  // empty list.
  void fetchSessions(uint32_t windowHours, Callback<std::optional<std::vector<SessionSummary>>> done);
  void fetchIncidents(uint32_t windowMs, Callback<std::optional<std::vector<Incident>>> done);
  void fetchReport(uint32_t windowHours, Callback<std::optional<NetworkReport>> done);
  // nullopt also when the detail comes without its incident.
  void fetchIncidentDetail(std::string id, Callback<std::optional<IncidentDetail>> done);
  // nullopt also when the detail comes without its summary.
  void fetchSessionDetail(std::string id, Callback<std::optional<SessionDetail>> done);

  const std::string& socketPath() const { return socketPath_; }

 private:
  // Queues one exchange of `request` (given a fresh id) and its handling.
  void submit(pb::Request request, std::function<void(std::optional<pb::Envelope>)> handle,
              int timeoutSeconds = kRequestTimeoutSeconds);
  void workerLoop();

  const std::string socketPath_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace app::link
