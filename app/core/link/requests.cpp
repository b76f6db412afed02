#include "core/link/requests.h"

#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "core/link/convert.h"
#include "core/link/handshake.h"
#include "core/link/system_log.h"
#include "core/link/transport.h"
#include "frame/frame.h"

namespace app::link {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

pb::RealtimeSessionActivity activity(const command::SetRealtimeSession& c) {
  pb::RealtimeSessionActivity a;
  if (!c.detection) {
    a.set_active(false);  // every other field stays at its default
    return a;
  }
  const RealtimeDetection& d = *c.detection;
  a.set_active(true);
  a.set_app_label(d.label);
  a.set_bundle_id(d.bundleID);
  switch (d.kind) {
    case RealtimeDetection::ActivityKind::game: a.set_kind(pb::REALTIME_ACTIVITY_KIND_GAME); break;
    case RealtimeDetection::ActivityKind::call: a.set_kind(pb::REALTIME_ACTIVITY_KIND_CALL); break;
    case RealtimeDetection::ActivityKind::cloudGaming:
      a.set_kind(pb::REALTIME_ACTIVITY_KIND_CLOUD_GAMING);
      break;
  }
  a.set_confidence_level(d.confidence == RealtimeDetection::Confidence::high
                             ? pb::DETECTION_CONFIDENCE_HIGH
                             : pb::DETECTION_CONFIDENCE_MEDIUM);
  a.set_endpoint_label(c.endpointLabel);
  a.set_endpoint_host(c.endpointHost);
  a.set_endpoint_port(c.endpointPort);
  return a;
}

// Closes the exchange's socket on every path.
struct FdGuard {
  int fd;
  ~FdGuard() { ::close(fd); }
};

void logFailure(const SocketError& e) { systemLog(kRoundTripFailedPrefix + e.description()); }

}  // namespace

pb::Request makeRequest(const Command& cmd, uint64_t id) {
  pb::Request r;
  r.set_id(id);
  std::visit(
      Overloaded{
          [&](const command::SetServerTarget& c) {
            pb::ServerTarget* t = r.mutable_set_server_target()->mutable_target();
            t->set_label(c.label);
            t->set_host(c.host);
            t->set_port(c.port);
          },
          [&](const command::SetRealtimeSession& c) {
            *r.mutable_set_realtime_session()->mutable_activity() = activity(c);
          },
          [&](const command::MarkLag& c) { r.mutable_mark_lag()->set_note(c.note); },
          [&](const command::UpdateMonitoring& c) {
            *r.mutable_update_settings()->mutable_patch()->mutable_monitoring() = c.config;
          },
          [&](const command::UpdateNotifications& c) {
            *r.mutable_update_settings()->mutable_patch()->mutable_notifications() = c.config;
          },
          [&](const command::UpdateGeneral& c) {
            *r.mutable_update_settings()->mutable_patch()->mutable_general() = c.config;
          },
          [&](const command::UpdateLogs& c) {
            *r.mutable_update_settings()->mutable_patch()->mutable_logs() = c.config;
          },
          [&](const command::SetNetworkContext& c) {
            *r.mutable_set_network_context()->mutable_context() = c.context;
          },
          [&](const command::UpdateCustomTarget& c) {
            *r.mutable_update_settings()->mutable_patch()->mutable_custom_target() = c.config;
          },
          [&](const command::UpdateStream& c) {
            *r.mutable_update_settings()->mutable_patch()->mutable_stream() = c.config;
          },
          [&](const command::PauseMonitoring&) { r.mutable_pause_monitoring(); },
          [&](const command::ResumeMonitoring&) { r.mutable_resume_monitoring(); },
          [&](const command::ClearHistory&) { r.mutable_clear_history(); },
      },
      cmd);
  return r;
}

uint64_t newRequestId() {
  for (;;) {
    uint64_t id = 0;
    ssize_t n = ::getrandom(&id, sizeof id, 0);
    if (n != static_cast<ssize_t>(sizeof id)) {
      if (n < 0 && errno == EINTR) continue;
      static thread_local std::mt19937_64 fallback{std::random_device{}()};
      id = fallback();
    }
    if (id != 0) return id;
  }
}

std::optional<pb::Envelope> runRoundTrip(const pb::Request& request,
                                         const std::string& socketPath, int timeoutSeconds) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  FdGuard guard{fd};
  setTimeouts(fd, timeoutSeconds);
  if (!connectTo(fd, socketPath).ok()) return std::nullopt;  // not running: no line

  if (auto h = negotiateProtocol(fd); !h.ok()) {
    logFailure(h.error());
    return std::nullopt;
  }
  pb::Envelope out;
  *out.mutable_request() = request;
  if (auto w = writeEnvelope(fd, out); !w.ok()) {
    logFailure(w.error());
    return std::nullopt;
  }
  auto prefix = readExactStatic(fd, 4);
  if (!prefix) return std::nullopt;
  uint32_t len = frameLength(*prefix);
  if (len == 0 || len > kMaxFrameBody) return std::nullopt;
  auto body = readExactStatic(fd, len);
  if (!body) return std::nullopt;
  auto decoded = zr::frame::decode_lenient(*body);
  if (!decoded.ok()) {
    logFailure(SocketError::codecFailed(zr::frame::to_ipc_error(decoded.error()).text()));
    return std::nullopt;
  }
  return std::move(decoded).value();
}

RequestClient::RequestClient(std::string socketPath) : socketPath_(std::move(socketPath)) {
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "korvanelle.ipc");
    workerLoop();
  });
}

RequestClient::~RequestClient() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  thread_.join();
}

void RequestClient::workerLoop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void RequestClient::submit(pb::Request request,
                           std::function<void(std::optional<pb::Envelope>)> handle,
                           int timeoutSeconds) {
  request.set_id(newRequestId());
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    jobs_.push_back([this, request = std::move(request), handle = std::move(handle),
                     timeoutSeconds] { handle(runRoundTrip(request, socketPath_, timeoutSeconds)); });
  }
  cv_.notify_one();
}

void RequestClient::send(Command cmd, Callback<bool> done) {
  submit(makeRequest(cmd, 0), [done = std::move(done)](std::optional<pb::Envelope> env) {
    done(env && env->has_response() && !responseError(env->response()));
  });
}

void RequestClient::updateSettings(Command cmd, Callback<std::optional<SettingsAnswer>> done) {
  submit(makeRequest(cmd, 0), [done = std::move(done)](std::optional<pb::Envelope> env) {
    if (!env || !env->has_response()) return done(std::nullopt);
    const pb::Response& r = env->response();
    SettingsAnswer answer;
    if (auto error = responseError(r)) {
      answer.error = std::move(*error);
    } else if (r.has_config()) {
      answer.stored = r.config();
    }
    done(std::move(answer));
  });
}

void RequestClient::fetchConfig(Callback<std::optional<pb::Config>> done) {
  pb::Request r;
  r.mutable_get_settings();
  submit(std::move(r), [done = std::move(done)](std::optional<pb::Envelope> env) {
    if (env && env->has_response() && env->response().has_config()) {
      done(env->response().config());
    } else {
      done(std::nullopt);
    }
  });
}

void RequestClient::exportDiagnostics(Callback<std::optional<std::string>> done) {
  pb::Request r;
  r.mutable_export_diagnostics();
  submit(
      std::move(r),
      [done = std::move(done)](std::optional<pb::Envelope> env) {
        if (env && env->has_response() && !responseError(env->response()) &&
            env->response().has_export_result()) {
          done(env->response().export_result().file_path());
        } else {
          done(std::nullopt);
        }
      },
      kExportTimeoutSeconds);
}

void RequestClient::fetchSessions(uint32_t windowHours,
                                  Callback<std::optional<std::vector<SessionSummary>>> done) {
  pb::Request r;
  r.mutable_get_sessions()->set_window_hours(windowHours);
  submit(std::move(r), [done = std::move(done)](std::optional<pb::Envelope> env) {
    if (!env || !env->has_response() || !env->response().has_sessions()) return done(std::nullopt);
    std::vector<SessionSummary> out;
    for (const auto& s : env->response().sessions().sessions()) out.push_back(sessionSummary(s));
    done(std::move(out));
  });
}

void RequestClient::fetchIncidents(uint32_t windowMs,
                                   Callback<std::optional<std::vector<Incident>>> done) {
  pb::Request r;
  r.mutable_get_incidents()->set_window_ms(windowMs);
  submit(std::move(r), [done = std::move(done)](std::optional<pb::Envelope> env) {
    if (!env || !env->has_response() || !env->response().has_incidents()) return done(std::nullopt);
    std::vector<Incident> out;
    for (const auto& i : env->response().incidents().incidents()) out.push_back(incident(i));
    done(std::move(out));
  });
}

void RequestClient::fetchReport(uint32_t windowHours, Callback<std::optional<NetworkReport>> done) {
  pb::Request r;
  r.mutable_get_report()->set_window_hours(windowHours);
  submit(std::move(r), [done = std::move(done)](std::optional<pb::Envelope> env) {
    if (!env || !env->has_response() || !env->response().has_report()) return done(std::nullopt);
    done(report(env->response().report()));
  });
}

void RequestClient::fetchIncidentDetail(std::string id,
                                        Callback<std::optional<IncidentDetail>> done) {
  pb::Request r;
  r.mutable_get_incident()->set_id(std::move(id));
  submit(std::move(r), [done = std::move(done)](std::optional<pb::Envelope> env) {
    if (!env || !env->has_response() || !env->response().has_incident() ||
        !env->response().incident().has_incident()) {
      return done(std::nullopt);
    }
    done(incidentDetail(env->response().incident()));
  });
}

void RequestClient::fetchSessionDetail(std::string id,
                                       Callback<std::optional<SessionDetail>> done) {
  pb::Request r;
  r.mutable_get_session()->set_id(std::move(id));
  submit(std::move(r), [done = std::move(done)](std::optional<pb::Envelope> env) {
    if (!env || !env->has_response() || !env->response().has_session() ||
        !env->response().session().has_summary()) {
      return done(std::nullopt);
    }
    done(sessionDetail(env->response().session()));
  });
}

}  // namespace app::link
