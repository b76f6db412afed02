// Socket latency, reported as p50 and p99 in microseconds (counters):
//  - BM_StatusRoundTrip, BM_EventDelivery: one connection task alone over a
//    socket pair, with a fake handler and broadcast;
//  - BM_ServiceStatusRoundTrip, BM_EngineBroadcastDelivery: the service's
//    own wiring on the service's runtime (accept loop on a socket file,
//    connection task, DaemonHandler, Engine, event log), timing a
//    get_current_status round trip, and from the engine call that
//    broadcasts (pause or resume: the status rebuilt, numbered and
//    published) to the frame read on a subscriber's socket;
//  - BM_RunningServiceStatusRoundTrip: a running zr-daemon whose socket
//    path is in ZR_SOCKET (run it inside the network lab only), skipped
//    when unset.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "benchmark_args.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/un.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "daemon_main/accept_loop.h"
#include "engine/engine.h"
#include "frame/frame.h"
#include "handler/daemon_handler.h"
#include "runtime/runtime.h"
#include "server/server.h"
#include "store/store.h"

namespace {

namespace pb = korvanelle::v1;
using Clock = std::chrono::steady_clock;
using Channel = asio::experimental::concurrent_channel<void(std::error_code,
                                                            std::shared_ptr<const pb::Event>)>;

// The fake handler's answers and the events pushed in BM_EventDelivery both carry this status, so
// the two benchmarks move a payload of the same content. Calling mutable_server_metrics() alone
// marks that message as present, though empty.
pb::Status sample_status() {
  pb::Status s;
  s.set_state(pb::CONNECTION_STATE_HEALTHY);
  s.mutable_metrics()->set_latency_ms(12.5f);
  s.mutable_metrics()->set_jitter_ms(1.5f);
  s.mutable_verdict()->set_text("Monitoring controls are healthy.");
  s.mutable_verdict()->set_culprit(pb::CULPRIT_INCONCLUSIVE);
  s.set_confidence(0.7f);
  s.set_uptime_ms(123456);
  s.mutable_server_metrics();
  s.set_daemon_version("0.1.0");
  s.set_net_state(pb::NETWORK_STATE_KIND_HEALTHY);
  s.set_health(100);
  s.set_internet_controls_up(2);
  s.set_internet_controls_total(2);
  return s;
}

// Event-driven receiver: the broadcaster pushes into a channel.
class ChannelReceiver : public zr::server::EventReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  asio::awaitable<zr::server::Received> recv() override {
    // as_tuple hands a failure back as a value instead of throwing, so closing the channel ends
    // the subscription as an ordinary closed result.
    auto [ec, e] = co_await ch_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return zr::server::Received::closed();
    co_return zr::server::Received::of(std::move(e));
  }

 private:
  std::shared_ptr<Channel> ch_;
};

// Answers any request with the same stored status and the caller's id, whatever was asked, so the
// figures show the connection task and not a handler's work. All receivers draw on one channel,
// where each event goes to a single receiver, so it suits one subscriber.
class BenchHandler : public zr::server::Handler {
 public:
  explicit BenchHandler(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  asio::awaitable<pb::Response> handle(pb::Request request) override {
    pb::Response r;
    r.set_id(request.id());
    *r.mutable_status() = status_;
    co_return r;
  }
  asio::awaitable<zr::server::Subscribed> subscribe() override {
    zr::server::Subscribed s;
    s.receiver = std::make_unique<ChannelReceiver>(ch_);
    s.status = status_;
    co_return s;
  }
  asio::awaitable<std::vector<pb::Event>> events_since(std::uint64_t) override {
    co_return std::vector<pb::Event>{};
  }

 private:
  std::shared_ptr<Channel> ch_;
  pb::Status status_ = sample_status();
};

// A blocking peer: on a socket file, or on one end of a socket pair.
class Peer {
 public:
  // A failed connect is only recorded, so callers check ok() before the first send. snprintf keeps
  // the path within sun_path and terminated.
  explicit Peer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Takes over the descriptor; the destructor closes it.
  explicit Peer(int fd) : fd_(fd), ok_(fd >= 0) {}
  ~Peer() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool ok() const { return ok_; }
  // A stream socket may take part of the buffer, hence the loop. MSG_NOSIGNAL turns a closed peer
  // into an error return instead of SIGPIPE, and the abort ends the run, since timings after a
  // broken frame would mean nothing.
  void send(const std::string& b) const {
    for (std::size_t off = 0; off < b.size();) {
      ssize_t n = ::send(fd_, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      if (n <= 0) std::abort();
      off += static_cast<std::size_t>(n);
    }
  }
  // The four header bytes give the length of the body. The body is returned undecoded, so parsing
  // stays out of the timings.
  std::string read_frame() const {
    std::string header, body;
    exact(header, 4);
    exact(body, zr::frame::read_length(reinterpret_cast<const unsigned char*>(header.data())));
    return body;
  }

 private:
  void exact(std::string& out, std::size_t n) const {
    out.resize(n);
    for (std::size_t off = 0; off < n;) {
      ssize_t k = ::recv(fd_, out.data() + off, n - off, 0);
      if (k <= 0) std::abort();
      off += static_cast<std::size_t>(k);
    }
  }
  int fd_ = -1;
  bool ok_ = false;
};

struct Rig {
  asio::io_context io;
  // Keeps io.run() from returning while no operation is pending.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  // The benchmark thread sends while the io thread receives, so the channel must be the concurrent
  // kind.
  std::shared_ptr<Channel> channel = std::make_shared<Channel>(io.get_executor(), 512);
  std::thread thread;
  std::unique_ptr<Peer> peer;

  // One end of the pair goes to the connection task and the other to the blocking peer. The io
  // thread starts last, when everything it will touch is in place.
  Rig() {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    zr::server::Socket sock(io);
    sock.assign(asio::local::stream_protocol(), sv[0]);
    zr::server::spawn_connection(std::move(sock), std::make_shared<BenchHandler>(channel),
                             [](std::string_view) {});
    peer = std::make_unique<Peer>(sv[1]);
    thread = std::thread([this] { io.run(); });
  }
  // The thread has to be joined here: destroying a joinable std::thread terminates the program,
  // and io must not go away while run() is using it.
  ~Rig() {
    channel->close();
    work.reset();
    io.stop();
    thread.join();
  }

};

// Sorts the samples in place and picks by index: of 20,000, p50 is element 10,000 and p99 element
// 19,800. With no samples there is nothing to index, so no counters are set.
void report(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void status_round_trips(benchmark::State& state, const Peer& peer) {
  pb::Envelope req;
  req.mutable_request()->set_id(42);
  req.mutable_request()->mutable_get_current_status();
  // Encoded once ahead of the loop, so a sample covers the send, the service's work and the read
  // of the answer. One request is in flight at a time.
  const std::string frame_bytes = *zr::frame::encode_frame(req);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    peer.send(frame_bytes);
    auto body = peer.read_frame();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(body);
  }
  report(state, us);
}

void BM_StatusRoundTrip(benchmark::State& state) {
  Rig rig;
  status_round_trips(state, *rig.peer);
}
BENCHMARK(BM_StatusRoundTrip)->Iterations(20000)->UseRealTime();

void BM_EventDelivery(benchmark::State& state) {
  Rig rig;
  pb::Envelope sub;
  sub.mutable_request()->set_id(1);
  sub.mutable_request()->mutable_subscribe();
  rig.peer->send(*zr::frame::encode_frame(sub));
  // Both opening frames must be read before timing; otherwise each later read would return an
  // older frame than the event just sent.
  rig.peer->read_frame();  // Ack
  rig.peer->read_frame();  // the current status
  std::uint64_t seq = 0;
  std::vector<double> us;
  for (auto _ : state) {
    // The event is built before the clock starts. Its frame is read before the next one is sent,
    // so the channel does not fill up.
    auto e = std::make_shared<pb::Event>();
    e->set_seq(++seq);
    *e->mutable_status_changed()->mutable_status() = sample_status();
    const auto t0 = Clock::now();
    rig.channel->try_send(std::error_code{}, std::move(e));
    auto body = rig.peer->read_frame();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(body);
  }
  report(state, us);
}
BENCHMARK(BM_EventDelivery)->Iterations(20000)->UseRealTime();

// ---------------------------------------------------------------------------
// The service's own pieces.

class NoStore final : public zr::engine::Store {
 public:
  // Each write is dropped, so storage costs stay out of the broadcast timings.
  zr::util::Status upsert_incident(const zr::incident::Incident&, const pb::NetworkContext*) override { return {}; }
  zr::util::Status insert_samples(const std::vector<zr::engine::Sample>&) override { return {}; }
  zr::util::Status set_path_trace(const std::string&, const std::string&) override { return {}; }
  zr::util::Status clear_history() override { return {}; }
};

// Engine, store, request handler and accept loop as start-up wires them, on
// a runtime of the service's shape; no monitoring loop.
struct ServiceRig {
  // Declared first and so destroyed last, after the engine that its threads work with.
  zr::runtime::Runtime rt;
  std::shared_ptr<zr::engine::Engine> engine;
  std::string dir, path;

  ServiceRig() {
    // mkdtemp writes the chosen name into this array, so it cannot be a pointer to a literal. Each
    // rig gets its own folder and socket path.
    char tmpl[] = "/tmp/zr-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/zr.sock";
    zr::engine::EngineDeps deps;
    deps.store = std::make_shared<NoStore>();
    deps.log = [](std::string_view) {};
    engine = std::make_shared<zr::engine::Engine>(std::move(deps));
    // An SQLite database in memory, so no history file is made or read.
    auto db = std::make_shared<zr::store::SharedStore>(zr::store::Store::open(":memory:").value());
    auto handler = std::make_shared<zr::handler::DaemonHandler>(
        engine, db, engine->status_watch(),
        std::make_shared<zr::engine::RuntimeSettings>(200, 7'200'000), engine->event_log(), rt.blocking());
    // The coroutine runs on the runtime's threads after the constructor has returned, so it holds
    // its own copy of the path and a shared pointer to the handler.
    asio::co_spawn(
        rt.io(),
        [p = path, handler]() -> asio::awaitable<void> {
          co_await zr::daemon_main::serve_unix(p, [handler](zr::server::Socket socket) {
            zr::server::spawn_connection(std::move(socket), handler, [](std::string_view) {});
          });
        },
        asio::detached);
    // The socket file appears when the accept loop has bound it. The wait is at most 500 * 2 ms =
    // 1 s; if the file is still absent, the benchmark's ok() check reports it.
    for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~ServiceRig() {
    // The runtime's threads must be finished before the folder and the engine go.
    rt.stop();
    rt.join();
    std::filesystem::remove_all(dir);
  }
};

void BM_ServiceStatusRoundTrip(benchmark::State& state) {
  ServiceRig rig;
  // Declared after the rig, so the connection closes before the service is stopped.
  Peer peer(rig.path);
  if (!peer.ok()) {
    state.SkipWithError("cannot connect");
    return;
  }
  status_round_trips(state, peer);
}
BENCHMARK(BM_ServiceStatusRoundTrip)->Iterations(20000)->UseRealTime();

void BM_EngineBroadcastDelivery(benchmark::State& state) {
  ServiceRig rig;
  Peer peer(rig.path);
  if (!peer.ok()) {
    state.SkipWithError("cannot connect");
    return;
  }
  pb::Envelope sub;
  sub.mutable_request()->set_id(1);
  sub.mutable_request()->mutable_subscribe();
  peer.send(*zr::frame::encode_frame(sub));
  peer.read_frame();  // Ack
  peer.read_frame();  // the current status, written once the receiver exists
  // Follows the engine's state so that pause and resume strictly alternate. A call that changed
  // nothing could leave read_frame() waiting for an event that never comes.
  bool paused = false;
  std::vector<double> us;
  for (auto _ : state) {
    // The clock starts before the engine call, so the sample includes the work done on this thread
    // as well as the delivery.
    const auto t0 = Clock::now();
    // Each flips monitoring_paused: exactly one status-changed event.
    if (paused) {
      rig.engine->resume();
    } else {
      rig.engine->pause();
    }
    paused = !paused;
    auto body = peer.read_frame();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(body);
  }
  report(state, us);
}
BENCHMARK(BM_EngineBroadcastDelivery)->Iterations(20000)->UseRealTime();

void BM_RunningServiceStatusRoundTrip(benchmark::State& state) {
  const char* path = std::getenv("ZR_SOCKET");
  // No service is started here; without a path the benchmark is reported as skipped and the others
  // still run.
  if (path == nullptr) {
    state.SkipWithError("ZR_SOCKET not set");
    return;
  }
  Peer peer(path);
  if (!peer.ok()) {
    state.SkipWithError("cannot connect");
    return;
  }
  status_round_trips(state, peer);
}
BENCHMARK(BM_RunningServiceStatusRoundTrip)->Iterations(20000)->UseRealTime();

}  // namespace

ZR_BENCHMARK_MAIN()
