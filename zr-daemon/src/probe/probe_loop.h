// The monitoring loop: at every tick of the probe interval, the probe phase
// (run by the probe itself without blocking when it can, see
// Probe::start_phase, else on the runtime's monitoring pool, which nothing
// else can fill), then Engine::ingest. Skips ticks while the latest
// status says monitoring is paused, follows changes of the probe interval,
// and ticks every 100 ms at most while the network state is not healthy.
// A tick taken late is followed by the next one a full period after it,
// never by a burst, so during an outage ticks run back to back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/probe.h"
#include "engine/runtime_settings.h"
#include "netmon/pipeline.h"

namespace zr::engine {
class Engine;
}
namespace zr::runtime {
class Runtime;
}

namespace zr::probe {

// What one unpaused tick did (for the test harness and tests).
struct LoopTick {
  std::chrono::steady_clock::time_point started;  // when the tick was taken
  engine::ProbeTick probed;
  std::optional<netmon::NetworkState> state;  // the engine's snapshot after ingest
  uint64_t next_period_ms = 0;
};
using LoopObserver = std::function<void(const LoopTick&)>;

// The period rule: the configured interval, at most 100 ms while a snapshot
// exists whose state is not healthy.
uint64_t next_period_ms(uint64_t configured_ms, std::optional<netmon::NetworkState> state);

// Starts the loop as a detached task; it runs until the runtime stops. It
// reads the probe interval from `settings` before every tick. `probe` is the
// engine's probe (engine->probe()).
void spawn_probe_loop(runtime::Runtime& rt, std::shared_ptr<const engine::RuntimeSettings> settings,
                      std::shared_ptr<engine::Engine> engine, LoopObserver observer = nullptr);

}  // namespace zr::probe
