// zr-loop-harness: runs the monitoring loop with the engine and the real
// probes for a number of seconds and prints what happens, one line each:
//
//   tick <epoch ms> dt=<ms since the previous tick> out=<outcome>/<value>
//        up=<controls up>/<total> router=<0|1> internet=<0|1> dns=<0|1>
//        state=<network state> next=<period ms>
//   event <epoch ms> <event as text>     (every event but measurement ticks)
//   store <epoch ms> <write>             (incident rows and path traces)
//
// It sends echoes, so it refuses to run outside the network lab: start it
// with "tests/lab/zr-lab exec ID zr-loop-harness SECONDS".
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "pathtrace/runtime_tasks.h"
#include "probe/gateway.h"
#include "probe/icmp_probe.h"
#include "probe/probe_loop.h"
#include "runtime/runtime.h"
#include "tool_usage.h"
#include "util/clock.h"

namespace {

// Held for a whole line and its flush, so lines from different threads don't mix.
std::mutex out_mu;

void say(const std::string& line) {
  std::lock_guard lock(out_mu);
  fprintf(stdout, "%s\n", line.c_str());
  fflush(stdout);
}

// The wall clock at the moment of printing, not the time at which the reported thing happened.
std::string ms() { return std::to_string(zr::util::epoch_ms()); }

// Stands in for the engine's database: it keeps nothing and returns a default Status from each
// call. Incident rows and path traces become output lines, while samples and history clearing pass
// without one.
class PrintingStore final : public zr::engine::Store {
 public:
  zr::util::Status upsert_incident(const zr::incident::Incident& i,
                               const korvanelle::v1::NetworkContext*) override {
    // An incident counts as open for as long as it has no end time, so the same id can appear
    // first as open and later as closed.
    say("store " + ms() + " incident " + i.id + (i.end_ts ? " closed" : " open") + " \"" +
        i.verdict + "\"");
    return {};
  }
  zr::util::Status insert_samples(const std::vector<zr::engine::Sample>&) override { return {}; }
  zr::util::Status set_path_trace(const std::string& id, const std::string& text) override {
    std::string flat = text;
    // A path trace may span several lines; joining them with spaces keeps the output at one record
    // per line.
    for (auto& c : flat) c = c == '\n' ? ' ' : c;
    say("store " + ms() + " path_trace " + id + " [" + flat + "]");
    return {};
  }
  zr::util::Status clear_history() override { return {}; }
};

// "none" means that the tick carried no state at all, "?" a value outside the four listed.
const char* state_name(std::optional<zr::netmon::NetworkState> s) {
  if (!s) return "none";
  switch (*s) {
    case zr::netmon::NetworkState::Healthy: return "HEALTHY";
    case zr::netmon::NetworkState::Unstable: return "UNSTABLE";
    case zr::netmon::NetworkState::Down: return "DOWN";
    case zr::netmon::NetworkState::Recovering: return "RECOVERING";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
      "usage: zr-loop-harness SECONDS (inside tests/lab/zr-lab exec)\n"
      "Runs the monitoring loop with the real probes for SECONDS and prints each tick,\n"
      "event and store write on a line of its own.\n";
  tool::answer_help(argc, argv, kUsage);
  // atoi gives 0 for text that doesn't start with a number, so such an argument is refused
  // together with zero and negative values.
  if (argc != 2 || atoi(argv[1]) <= 0) {
    tool::refuse("zr-loop-harness", kUsage, argc < 2 ? "SECONDS is needed" : std::string("unknown argument ") + argv[argc - 1]);
  }
  // Only the presence of the variable is tested, not its value. The test comes before the runtime
  // and the probe are created.
  if (!getenv("ZR_LAB")) {
    fprintf(stderr, "zr-loop-harness: refusing to probe outside the network lab\n");
    return 2;
  }
  // Declared before the objects built on it, so it is destroyed after these local handles.
  zr::runtime::Runtime rt;
  auto gateway = zr::probe::discover_gateway_logged();
  auto icmp = std::make_shared<zr::probe::IcmpProbe>(rt, gateway);
  zr::engine::EngineDeps deps;
  deps.probe = icmp;
  deps.store = std::make_shared<PrintingStore>();
  deps.tasks = std::make_shared<zr::pathtrace::RuntimeTasks>(rt);
  auto engine = std::make_shared<zr::engine::Engine>(std::move(deps));
  auto settings = std::make_shared<zr::engine::RuntimeSettings>(200, 0);

  auto log = engine->event_log();
  // Starts at the log's current end, so events from before this point are not printed.
  auto last_seq = std::make_shared<uint64_t>(log->last_seq());
  // A default time point, zero since the epoch, marks that no tick has come yet.
  auto last_tick = std::make_shared<std::chrono::steady_clock::time_point>();
  // The callback copies the shared pointers, so the log and both counters live as long as it does
  // and keep their values between ticks.
  zr::probe::spawn_probe_loop(rt, settings, engine, [=](const zr::probe::LoopTick& t) {
    // Measured between the start times of ticks, so slow printing doesn't distort it. Starts at
    // 1000 ms and 1203 ms give dt=203; the first tick gives 0.
    long long dt = last_tick->time_since_epoch().count() == 0
                       ? 0
                       : std::chrono::duration_cast<std::chrono::milliseconds>(t.started - *last_tick)
                             .count();
    *last_tick = t.started;
    const auto& r = t.probed.reach;
    say("tick " + ms() + " dt=" + std::to_string(dt) + " out=" +
        std::to_string(static_cast<int>(t.probed.echo.outcome)) + "/" + std::to_string(t.probed.echo.value) +
        " up=" + std::to_string(r.controls_up) + "/" + std::to_string(r.controls_total) +
        " router=" + std::to_string(r.router_reachable) + " internet=" +
        std::to_string(r.internet_reachable) + " dns=" + std::to_string(r.dns_ok) + " state=" +
        state_name(t.state) + " next=" + std::to_string(t.next_period_ms));
    // Events are collected once per tick, so they follow the line of the tick that found them. The
    // position moves on before the measurement ticks are skipped, so those are not fetched again.
    for (const auto& e : log->since(*last_seq)) {
      *last_seq = e.seq;
      if (e.event->has_measurement_tick()) continue;
      say("event " + ms() + " " + e.event->ShortDebugString());
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(atoi(argv[1])));
  // The main thread only slept until now. The runtime is stopped and joined while the engine,
  // settings and probe still exist.
  rt.stop();
  rt.join();
  return 0;
}
