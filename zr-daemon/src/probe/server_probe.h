// The tracked endpoint's probe task: once a second one probe of the
// endpoint, an ICMP echo (IPv4 only, 2 s) and, when that gave nothing and a
// TCP port is set, a timed TCP connect (2 s). A probe that overruns the
// second is followed at once by the next, never by a burst. Runs until its
// handle cancels it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zr::runtime {
class Runtime;
}

namespace zr::probe {

struct ServerAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // network order; IPv4 uses the first four
  uint16_t port = 0;                // 0: ICMP only
};

struct ServerProbeTiming {
  std::chrono::steady_clock::duration period = std::chrono::seconds(1);
  std::chrono::steady_clock::duration echo_timeout = std::chrono::seconds(2);
  std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(2);
};

// Receives each probe's round trip in milliseconds, or nullopt when it got
// nothing. Called on a runtime thread; must be quick.
using ServerResultSink = std::function<void(std::optional<float> rtt_ms)>;

// A running server probe task; destroying or cancelling it stops the task at
// its next suspension point (an echo already running finishes on its own,
// its result dropped).
class ServerProbeTask {
 public:
  ServerProbeTask();
  ServerProbeTask(ServerProbeTask&&) noexcept;
  ServerProbeTask& operator=(ServerProbeTask&&) noexcept;
  ~ServerProbeTask();
  void cancel();

  struct Impl;

 private:
  friend ServerProbeTask start_server_probe(runtime::Runtime&, const ServerAddress&,
                                            ServerResultSink, ServerProbeTiming);
  std::unique_ptr<Impl> impl_;
};

ServerProbeTask start_server_probe(runtime::Runtime& rt, const ServerAddress& target,
                                   ServerResultSink sink, ServerProbeTiming timing = {});

// One probe of the endpoint, as the task runs it (exposed for tests).
// Awaitable form lives in the .cpp; this runs it to completion and blocks.
std::optional<float> probe_server_once(runtime::Runtime& rt, const ServerAddress& target,
                                       ServerProbeTiming timing = {});

}  // namespace zr::probe
