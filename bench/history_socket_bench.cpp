// The history requests through the socket, the way the application sends
// them: one connection per request (connect, handshake, request, answer,
// close) to the real connection task and request handler, over a database
// holding the most history the service keeps (max_history.h). The engine is
// a fake that never probes. Times are wall time per request; CPU is the
// whole process's (client, connection task and blocking pool together).
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "engine/test_fakes.h"
#include "frame/frame.h"
#include "handler/daemon_handler.h"
#include "max_history.h"
#include "server/server.h"
#include "store/store.h"

namespace {

namespace pb = korvanelle::v1;

constexpr uint64_t kNow = 1'765'000'000'000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "history_socket_bench: %s\n", what.c_str());
  std::exit(1);
}

// The service side: store, fake engine, request handler and accept loop.
// Built once and never destroyed; the exit handler stops it and removes
// its folder.
struct Service {
  std::string dir, sock;
  engine::testing::LogLines log;
  std::shared_ptr<engine::Engine> engine;
  asio::thread_pool blocking{4};
  std::shared_ptr<handler::DaemonHandler> handler;
  asio::io_context io;
  std::optional<asio::local::stream_protocol::acceptor> acceptor;
  std::thread thread;

  Service() {
    dir = (std::filesystem::temp_directory_path() / "zr-history-socket-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) die("mkdtemp");
    sock = dir + "/zr.sock";
    auto opened = store::Store::open(dir + "/zr.sqlite");
    if (!opened.ok()) die(opened.error().text());
    if (auto r = bench::write_max_history(*opened, kNow); !r.ok()) die(r.error().text());
    auto db = std::make_shared<store::SharedStore>(std::move(opened).value());

    engine::EngineDeps deps;
    deps.store = std::make_shared<engine::testing::FakeStore>();
    deps.tasks = std::make_shared<engine::testing::FakeTasks>();
    deps.clock = std::make_shared<engine::testing::FakeClock>();
    deps.probe = std::make_shared<engine::testing::FakeProbe>();
    deps.log = log.logger();
    engine = std::make_shared<engine::Engine>(std::move(deps));
    handler::HandlerHooks hooks;
    hooks.apply_primary_target = [](const std::string&) {};
    hooks.now_ms = [] { return kNow; };
    handler = std::make_shared<handler::DaemonHandler>(
        engine, db, engine->status_watch(), std::make_shared<handler::Cell>(200),
        std::make_shared<handler::Cell>(bench::kWeekMs), engine->event_log(), blocking, hooks);

    acceptor.emplace(io, asio::local::stream_protocol::endpoint(sock));
    asio::co_spawn(
        io,
        [this]() -> asio::awaitable<void> {
          for (;;) {
            auto s = co_await acceptor->async_accept(asio::use_awaitable);
            server::spawn_connection(std::move(s), handler, [](std::string_view) {});
          }
        },
        asio::detached);
    thread = std::thread([this] { io.run(); });
  }

  void stop() {
    io.stop();
    thread.join();
    blocking.join();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Service& service() {
  static Service* s = [] {
    auto* created = new Service();
    std::atexit([] { service().stop(); });
    return created;
  }();
  return *s;
}

void write_all(int fd, const std::string& bytes) {
  for (size_t off = 0; off < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) die("send");
    off += static_cast<size_t>(n);
  }
}

std::string read_exact(int fd, size_t n) {
  std::string out(n, '\0');
  for (size_t off = 0; off < n;) {
    ssize_t k = ::recv(fd, out.data() + off, n - off, 0);
    if (k <= 0) die("recv");
    off += static_cast<size_t>(k);
  }
  return out;
}

pb::Response read_response(int fd) {
  const std::string header = read_exact(fd, frame::kHeaderLen);
  auto env = frame::decode_lenient(read_exact(fd, frame::read_length(reinterpret_cast<const unsigned char*>(header.data()))));
  if (!env.ok() || !env->has_response()) die("undecodable answer");
  return env->response();
}

// Handshake and request in one write, both answers read back; returns the
// request's answer and its encoded size.
pb::Response round_trip(const pb::Request& request, size_t& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, service().sock.data(), service().sock.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect");

  pb::Envelope hello;
  auto* h = hello.mutable_request()->mutable_handshake();
  h->set_protocol_major(1);
  h->set_protocol_minor(1);
  h->set_minimum_compatible_minor(1);
  pb::Envelope req;
  *req.mutable_request() = request;
  write_all(fd, *frame::encode_frame(hello) + *frame::encode_frame(req));
  if (!read_response(fd).has_handshake()) die("handshake refused");
  pb::Response answer = read_response(fd);
  bytes = answer.ByteSizeLong();
  ::close(fd);
  return answer;
}

void run(benchmark::State& state, const pb::Request& request) {
  service();
  size_t bytes = 0;
  for (auto _ : state) {
    pb::Response r = round_trip(request, bytes);
    if (r.has_error_detail()) state.SkipWithError(r.error_detail().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

pb::Request with_id(pb::Request r) {
  r.set_id(0x5eed);
  return r;
}

// window_hours 0: the retention window, 168 h.
void BM_GetSessions(benchmark::State& state) {
  pb::Request r;
  r.mutable_get_sessions();
  run(state, with_id(r));
}

// Argument: the session, 48 a closed one-hour one in the raw window (36,000
// samples thinned to 180), 49 the open one (3.4 h of raw samples).
void BM_GetSession(benchmark::State& state) {
  pb::Request r;
  r.mutable_get_session()->set_id(bench::session_id(kNow, static_cast<int>(state.range(0))));
  run(state, with_id(r));
}

void BM_GetReport168h(benchmark::State& state) {
  pb::Request r;
  r.mutable_get_report()->set_window_hours(168);
  run(state, with_id(r));
}

// Argument 0: the default request (2 h, 500 points); 1: the longest window
// the 32-bit field can name (49.7 h, every raw sample and the newest minute
// rows), 500 points.
void BM_GetRecentMeasurements(benchmark::State& state) {
  pb::Request r;
  if (state.range(0) == 1) r.mutable_get_recent_measurements()->set_window_ms(0xFFFF'FFFFu);
  r.mutable_get_recent_measurements();
  run(state, with_id(r));
}

BENCHMARK(BM_GetSessions)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_GetSession)->Arg(48)->Arg(49)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_GetReport168h)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_GetRecentMeasurements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
