// The monitoring loop: at every tick of the probe interval it starts one
// tick of the probe (Probe::start_tick: the echoes go out now and are
// answered whenever their replies come; a probe that blocks runs
// probe_phase() on the runtime's monitoring pool instead), and hands the
// finished ticks to Engine::ingest in the order they were started (see
// TickOrder and engine/probe.h). The cadence never waits for replies: a
// tick whose echoes are still waiting does not hold the next one back.
//
// Skips ticks while monitoring is paused (ticks already out still finish,
// and the engine ignores them while paused), follows changes of the probe
// interval, and ticks every 100 ms at most while the network state is not
// healthy. The period is chosen again after every tick the engine takes in;
// a new period starts with a full period from then. A tick taken late is
// followed by the next one a full period after it, never by a burst.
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

// What one tick did, once the engine took it in (for the test harness and
// tests).
struct LoopTick {
  std::chrono::steady_clock::time_point started;  // when the tick was taken (its echoes went out)
  engine::ProbeTick probed;
  std::optional<netmon::NetworkState> state;  // the engine's snapshot after ingest
  uint64_t next_period_ms = 0;
};
using LoopObserver = std::function<void(const LoopTick&)>;

// The period rule: the configured interval, at most 100 ms while a snapshot
// exists whose state is not healthy.
uint64_t next_period_ms(uint64_t configured_ms, std::optional<netmon::NetworkState> state);

// Starts the loop on the runtime's io_context; it runs until the runtime
// stops. It reads the probe interval from `settings` after every tick the
// engine takes in. The probe is the engine's (engine->probe()).
void spawn_probe_loop(runtime::Runtime& rt, std::shared_ptr<const engine::RuntimeSettings> settings,
                      std::shared_ptr<engine::Engine> engine, LoopObserver observer = nullptr);

}  // namespace zr::probe
