// Latency of one connection task over a Unix socket pair: a request's round
// trip (get_current_status answered with a full status) and the delivery of
// one broadcast event to a subscriber's peer. Reports p50 and p99 in
// microseconds as counters.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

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

#include "frame/frame.h"
#include "server/server.h"

namespace {

namespace pb = korvanelle::v1;
using Clock = std::chrono::steady_clock;
using Channel = asio::experimental::concurrent_channel<void(std::error_code,
                                                            std::shared_ptr<const pb::Event>)>;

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
class ChannelReceiver : public server::EventReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  asio::awaitable<server::Received> recv() override {
    auto [ec, e] = co_await ch_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return server::Received::closed();
    co_return server::Received::of(std::move(e));
  }

 private:
  std::shared_ptr<Channel> ch_;
};

class BenchHandler : public server::Handler {
 public:
  explicit BenchHandler(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  asio::awaitable<pb::Response> handle(pb::Request request) override {
    pb::Response r;
    r.set_id(request.id());
    *r.mutable_status() = status_;
    co_return r;
  }
  asio::awaitable<std::unique_ptr<server::EventReceiver>> subscribe() override {
    co_return std::make_unique<ChannelReceiver>(ch_);
  }
  asio::awaitable<std::vector<pb::Event>> events_since(std::uint64_t) override {
    co_return std::vector<pb::Event>{};
  }

 private:
  std::shared_ptr<Channel> ch_;
  pb::Status status_ = sample_status();
};

struct Rig {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::shared_ptr<Channel> channel = std::make_shared<Channel>(io.get_executor(), 512);
  std::thread thread;
  int peer = -1;

  Rig() {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    server::Socket sock(io);
    sock.assign(asio::local::stream_protocol(), sv[0]);
    server::spawn_connection(std::move(sock), std::make_shared<BenchHandler>(channel),
                             [](std::string_view) {});
    peer = sv[1];
    thread = std::thread([this] { io.run(); });
  }
  ~Rig() {
    channel->close();
    work.reset();
    io.stop();
    thread.join();
    ::close(peer);
  }

  void send(const std::string& b) const {
    for (std::size_t off = 0; off < b.size();) {
      ssize_t n = ::send(peer, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      if (n <= 0) std::abort();
      off += static_cast<std::size_t>(n);
    }
  }
  std::string read_frame() const {
    auto exact = [this](std::string& out, std::size_t n) {
      out.resize(n);
      for (std::size_t off = 0; off < n;) {
        ssize_t k = ::recv(peer, out.data() + off, n - off, 0);
        if (k <= 0) std::abort();
        off += static_cast<std::size_t>(k);
      }
    };
    std::string header, body;
    exact(header, 4);
    exact(body, frame::read_length(reinterpret_cast<const unsigned char*>(header.data())));
    return body;
  }
};

void report(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void BM_StatusRoundTrip(benchmark::State& state) {
  Rig rig;
  pb::Envelope req;
  req.mutable_request()->set_id(42);
  req.mutable_request()->mutable_get_current_status();
  const std::string frame_bytes = *frame::encode_frame(req);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    rig.send(frame_bytes);
    auto body = rig.read_frame();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(body);
  }
  report(state, us);
}
BENCHMARK(BM_StatusRoundTrip)->Iterations(20000)->UseRealTime();

void BM_EventDelivery(benchmark::State& state) {
  Rig rig;
  pb::Envelope sub;
  sub.mutable_request()->set_id(1);
  sub.mutable_request()->mutable_subscribe();
  rig.send(*frame::encode_frame(sub));
  rig.read_frame();  // Ack
  std::uint64_t seq = 0;
  std::vector<double> us;
  for (auto _ : state) {
    auto e = std::make_shared<pb::Event>();
    e->set_seq(++seq);
    *e->mutable_status_changed()->mutable_status() = sample_status();
    const auto t0 = Clock::now();
    rig.channel->try_send(std::error_code{}, std::move(e));
    auto body = rig.read_frame();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(body);
  }
  report(state, us);
}
BENCHMARK(BM_EventDelivery)->Iterations(20000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
