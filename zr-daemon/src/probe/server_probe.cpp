/*
 * Measures the round trip to one endpoint repeatedly on a cancellable task. start_server_probe
 * spawns a coroutine that waits for an Interval tick, awaits probe_once and passes the result to
 * the sink, so one task's probes never overlap. probe_once runs a blocking ICMP echo on the
 * runtime's pool and falls back to timed_connect. The task holds the Runtime by reference, so the
 * runtime must outlive it; target, sink and timing are copies of its own.
 */
#include "probe/server_probe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>
#include <asio/use_future.hpp>

#include <cstring>

#include "echo/echo.h"
#include "runtime/co.h"
#include "runtime/runtime.h"
#include "util/clock.h"

namespace zr::probe {

struct ServerProbeTask::Impl {
  runtime::TaskHandle handle;
};

// Defined here because unique_ptr needs the complete Impl to delete it. Deleting an Impl destroys
// its TaskHandle, which cancels, so assigning over a running task stops that one.
ServerProbeTask::ServerProbeTask() = default;
ServerProbeTask::ServerProbeTask(ServerProbeTask&&) noexcept = default;
ServerProbeTask& ServerProbeTask::operator=(ServerProbeTask&&) noexcept = default;
ServerProbeTask::~ServerProbeTask() = default;

void ServerProbeTask::cancel() {
  // Null after default construction or a move.
  if (impl_) impl_->handle.cancel();
}

namespace {

using Clock = std::chrono::steady_clock;

asio::ip::tcp::endpoint endpoint_of(const ServerAddress& t) {
  if (t.v6) return {asio::ip::address_v6(t.bytes), t.port};
  asio::ip::address_v4::bytes_type b;
  std::memcpy(b.data(), t.bytes.data(), 4);
  return {asio::ip::address_v4(b), t.port};
}

// A TCP connect bounded by `limit`; the round trip in milliseconds.
runtime::Awaitable<std::optional<float>> timed_connect(const ServerAddress& t,
                                                       Clock::duration limit) {
  auto ex = co_await asio::this_coro::executor;
  const auto endpoint = endpoint_of(t);
  // Shared with the timer's handler: when the limit and the connect end at
  // the same moment, that handler can still run after this frame is gone.
  struct Attempt {
    explicit Attempt(asio::any_io_executor ex) : sock(std::move(ex)) {}
    asio::ip::tcp::socket sock;
    bool timed_out = false;
  };
  auto attempt = std::make_shared<Attempt>(ex);
  // Asio opens sockets without SOCK_CLOEXEC; every descriptor of the service
  // is close-on-exec, so that a child it starts (tar) inherits none.
  int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    IPPROTO_TCP);
  if (fd < 0) co_return std::nullopt;
  std::error_code assigned;
  attempt->sock.assign(endpoint.protocol(), fd, assigned);
  if (assigned) {
    ::close(fd);
    co_return std::nullopt;
  }
  asio::steady_timer timer(ex, limit);
  // An error means the timer was cancelled because the connect ended first. Otherwise closing the
  // socket is what makes the pending connect complete.
  timer.async_wait([attempt](const std::error_code& ec) {
    if (ec) return;
    attempt->timed_out = true;
    std::error_code ignored;
    attempt->sock.close(ignored);
  });
  auto start = Clock::now();
  auto [ec] = co_await attempt->sock.async_connect(
      endpoint, asio::experimental::as_tuple(asio::use_awaitable));
  auto elapsed = Clock::now() - start;
  timer.cancel();
  std::error_code ignored;
  attempt->sock.close(ignored);
  // Both are checked, since the limit can expire just as the connect succeeds.
  if (ec || attempt->timed_out) co_return std::nullopt;
  co_return rtt_millis(elapsed);
}

runtime::Awaitable<std::optional<float>> probe_once(runtime::Runtime& rt, ServerAddress t,
                                                    ServerProbeTiming timing) {
  std::optional<float> rtt;
  if (!t.v6) {
    Ipv4 a = (uint32_t{t.bytes[0]} << 24) | (uint32_t{t.bytes[1]} << 16) |
             (uint32_t{t.bytes[2]} << 8) | t.bytes[3];
    // The low 12 bits of the clock vary the sequence number: 5000 ms gives 904, and values repeat
    // only after 4096 ms.
    uint16_t seq = static_cast<uint16_t>(kSeqServer | (util::epoch_ms() & 0x0fff));
    auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(timing.echo_timeout);
    auto echo = [a, seq, timeout] { return icmp_echo_blocking(a, process_ident(), seq, timeout); };
    auto r = co_await runtime::run_blocking(rt.blocking(), echo);
    // r is empty when the job threw; rtt then stays empty and the TCP fallback gets its turn.
    if (r) rtt = *r;
  }
  if (!rtt && t.port != 0) rtt = co_await timed_connect(t, timing.connect_timeout);
  co_return rtt;
}

}  // namespace

ServerProbeTask start_server_probe(runtime::Runtime& rt, const ServerAddress& target,
                                   ServerResultSink sink, ServerProbeTiming timing) {
  ServerProbeTask task;
  task.impl_ = std::make_unique<ServerProbeTask::Impl>();
  task.impl_->handle = runtime::spawn(
      rt.io(), [&rt, target, sink = std::move(sink), timing]() -> runtime::Awaitable<void> {
        runtime::Interval every(co_await asio::this_coro::executor, timing.period);
        for (;;) {
          co_await every.tick();
          // An exception from the sink would leave the loop and end the task silently, as spawn
          // discards it.
          sink(co_await probe_once(rt, target, timing));
        }
      });
  return task;
}

std::optional<float> probe_server_once(runtime::Runtime& rt, const ServerAddress& target,
                                       ServerProbeTiming timing) {
  // Blocks until io threads have run the probe, so calling it from the only such thread would
  // deadlock.
  return asio::co_spawn(asio::make_strand(rt.io()), probe_once(rt, target, timing),
                        asio::use_future)
      .get();
}

}  // namespace zr::probe
