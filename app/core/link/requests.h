// Everything the application asks of the service besides the event stream,
// on the wire: the commands' request bodies and the exchange. Every request
// uses a connection of its own (open, handshake, one request, one reply,
// close) with 4-second send and receive time-outs, and all requests run one
// after another on one worker thread. The diagnostics export and the
// clearing of the history wait longer for their replies
// (kExportTimeoutSeconds, kClearTimeoutSeconds). What a reply means is read
// beside the live model's client interface (core/live/service_requests.h).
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

#include "core/appmodel/realtime.h"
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
// The service overwrites every page a week of history held before it
// answers: seconds on a loaded machine. Given up on at 4 s, a clear that
// went on to succeed read as failed, and the lists kept showing sessions
// that were gone.
inline constexpr int kClearTimeoutSeconds = 60;

// One whole exchange on this thread. nullopt when the service is not
// running (no log line), when the reply ends early or announces a bad
// length (no line), when a read times out (the time-out line), or when the
// handshake, the write or the reply's decoding fails ("[Korvanelle] IPC
// round-trip failed: …"). The socket is closed on every path.
std::optional<pb::Envelope> runRoundTrip(const pb::Request& request, const std::string& socketPath,
                                         int timeoutSeconds = kRequestTimeoutSeconds);

// How long the exchange of `request` waits for its reply: the export and
// the clear wait longer than the rest.
int timeoutFor(const pb::Request& request);

class RequestClient {
 public:
  using Reply = std::function<void(std::optional<pb::Envelope>)>;

  explicit RequestClient(std::string socketPath);
  // Finishes the exchange in progress; queued requests are dropped without
  // their callbacks.
  ~RequestClient();
  RequestClient(const RequestClient&) = delete;
  RequestClient& operator=(const RequestClient&) = delete;

  // Queues one exchange of `request`, given a fresh id, and its time-out
  // (timeoutFor). `done` runs on the worker thread, once, in submission
  // order, with the reply (runRoundTrip's result).
  void exchange(pb::Request request, Reply done);

  const std::string& socketPath() const { return socketPath_; }

 private:
  void workerLoop();

  const std::string socketPath_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace app::link
