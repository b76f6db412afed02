/*
 * Turns commands into protobuf requests and carries each over a Unix socket connection of its own.
 * RequestClient::exchange stamps a request with a fresh id, picks its time-out and queues a job;
 * the single worker thread takes the jobs in order, runs runRoundTrip and hands its result to the
 * callback. Callers and worker share the queue and the stop flag under mu_. A failed exchange
 * gives nullopt whatever the cause, so only the log tells some of the causes apart.
 */
#include "core/link/requests.h"

#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "core/link/handshake.h"
#include "core/link/system_log.h"
#include "core/link/transport.h"
#include "frame/frame.h"

namespace app::link {
namespace {

// Joins several lambdas into one callable for std::visit; the using-declaration puts their call
// operators into one overload set. makeRequest passes no catch-all lambda, so a new Command
// alternative without its own lambda fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Without a detection the command's endpoint is dropped too: {nullopt, "EU", "h", 7} gives an
// activity with no field set.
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

// Calling a mutable_ accessor selects the request's body even if nothing is then written into it.
// Commands without fields, and updates with an empty config, therefore still say what they are,
// and timeoutFor can tell a clear from the rest.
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
  // Repeats until the id is nonzero. An interrupted getrandom is tried again; any other failure or
  // a short read takes the id from a generator kept per thread.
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
  // Has to come before the handshake, which already waits on the peer.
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
  // Checked before the body is read, so a bad length never sets the size of a read: 0 and 2^24 + 1
  // are refused, 2^24 still passes.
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

int timeoutFor(const pb::Request& request) {
  switch (request.body_case()) {
    case pb::Request::kExportDiagnostics:
      return kExportTimeoutSeconds;
    case pb::Request::kClearHistory:
      return kClearTimeoutSeconds;
    default:
      return kRequestTimeoutSeconds;
  }
}

// The thread starts in the constructor's body, when all members the loop uses are initialised.
// Linux allows thread names of 15 characters; this one has 14.
RequestClient::RequestClient(std::string socketPath) : socketPath_(std::move(socketPath)) {
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "korvanelle.ipc");
    workerLoop();
  });
}

// A job already taken runs to its end, so destruction can block for as long as that exchange
// lasts. It must not happen inside a callback: that runs on the worker thread, which cannot join
// itself.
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
      // Tested before the queue is touched, so stopping wins over waiting jobs.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with mu_ released, so other threads can queue meanwhile and a callback may itself call
    // exchange.
    job();
  }
}

// Any id the caller set is replaced. Once stopping has begun the request is dropped and `done` is
// not called.
void RequestClient::exchange(pb::Request request, Reply done) {
  request.set_id(newRequestId());
  // Worked out before the request is moved into the job.
  const int timeout = timeoutFor(request);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    jobs_.push_back([this, request = std::move(request), done = std::move(done), timeout] {
      done(runRoundTrip(request, socketPath_, timeout));
    });
  }
  cv_.notify_one();
}

}  // namespace app::link
