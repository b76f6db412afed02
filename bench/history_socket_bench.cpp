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
#include <exception>
#include <string>

#include "frame/frame.h"
#include "handler/testing/test_service.h"
#include "max_history.h"
#include "store/store.h"

namespace {

namespace pb = korvanelle::v1;

constexpr uint64_t kNow = 1'765'000'000'000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "history_socket_bench: %s\n", what.c_str());
  std::exit(1);
}

// The service side (handler/testing/test_service.h) over the store, built once and
// never destroyed; the exit handler stops it and removes its folder.
zr::handler::testing::TestService& service() {
  static zr::handler::testing::TestService* s = [] {
    try {
      zr::handler::testing::ServiceOptions options;
      options.retention_ms = bench::kWeekMs;
      options.now_ms = [] { return kNow; };
      options.blocking_threads = 4;
      auto* created = new zr::handler::testing::TestService("zr-history-socket-bench", std::move(options));
      auto opened = zr::store::Store::open(created->dir() + "/zr.sqlite");
      if (!opened.ok()) die(opened.error().text());
      if (auto r = bench::write_max_history(*opened, kNow); !r.ok()) die(r.error().text());
      created->start(std::move(opened).value());
      std::atexit([] { service().stop(); });
      return created;
    } catch (const std::exception& e) {
      die(e.what());
    }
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
  const std::string header = read_exact(fd, zr::frame::kHeaderLen);
  const auto length = zr::frame::read_length(reinterpret_cast<const unsigned char*>(header.data()));
  auto env = zr::frame::decode_lenient(read_exact(fd, length));
  if (!env.ok() || !env->has_response()) die("undecodable answer");
  return env->response();
}

// Handshake and request in one write, both answers read back; returns the
// request's answer and its encoded size.
pb::Response round_trip(const pb::Request& request, size_t& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, service().socket_path().data(), service().socket_path().size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect");

  pb::Envelope hello;
  auto* h = hello.mutable_request()->mutable_handshake();
  h->set_protocol_major(1);
  h->set_protocol_minor(1);
  h->set_minimum_compatible_minor(1);
  pb::Envelope req;
  *req.mutable_request() = request;
  write_all(fd, *zr::frame::encode_frame(hello) + *zr::frame::encode_frame(req));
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
