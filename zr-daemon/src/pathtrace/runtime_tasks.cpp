/*
 * Starts the engine's background work and routes the results back. A server probe reports through
 * a callback into the shared results object. A path trace is posted to the blocking pool and ends
 * in IncidentTrace::finish, while the caller already holds the same object and can attach an
 * incident to it. The posted work shares ownership of what it fills, so the caller may let go
 * first.
 */
#include "pathtrace/runtime_tasks.h"

#include <asio/post.hpp>

#include "engine/store_queue.h"
#include "pathtrace/ttl_trace.h"
#include "probe/latency_target.h"
#include "probe/server_probe.h"
#include "runtime/pool.h"
#include "runtime/runtime.h"
#include "util/clock.h"

namespace zr::pathtrace {

namespace {

class ServerTaskHandle : public engine::TaskHandle {
 public:
  explicit ServerTaskHandle(probe::ServerProbeTask task) : task_(std::move(task)) {}
  void abort() override { task_.cancel(); }

 private:
  probe::ServerProbeTask task_;
};

}  // namespace

void run_path_trace(IncidentTrace& run, probe::Ipv4 target, const TraceFn& trace) {
  std::vector<PathHop> hops;
  try {
    hops = trace(target);
  } catch (...) {
    // finish() must run even after a throw: otherwise the trace would count as running for good,
    // and an attached incident would never get its write.
    hops.clear();
  }
  run.finish(hops);
}

RuntimeTasks::RuntimeTasks(runtime::Runtime& rt, TraceFn trace)
    : rt_(rt), trace_(trace ? std::move(trace) : TraceFn([](probe::Ipv4 target) {
        return ttl_trace(target, probe::process_ident());
      })) {}

std::unique_ptr<engine::TaskHandle> RuntimeTasks::start_server_probe(
    const engine::ServerTarget& target, std::shared_ptr<engine::ServerResults> results) {
  probe::ServerAddress a;
  a.v6 = target.address.v6;
  a.bytes = target.address.bytes;
  a.port = target.port;
  // The time is taken when the outcome arrives, not when the probe was sent.
  auto task = probe::start_server_probe(rt_, a, [results](std::optional<float> rtt) {
    results->push(metrics::ProbeResult{rtt, util::epoch_ms()});
  });
  return std::make_unique<ServerTaskHandle>(std::move(task));
}

std::shared_ptr<engine::PathTrace> RuntimeTasks::start_path_trace(
    std::optional<engine::IpAddress> server, std::shared_ptr<engine::StoreQueue> store) {
  auto run = std::make_shared<IncidentTrace>(server, std::move(store));
  if (server && server->v6) {
    // Finished before it is returned, so a later attach() delivers at once, with 0 hops.
    run->finish({});
    return run;
  }
  probe::Ipv4 target = probe::latency_target();
  if (server) {
    const auto& b = server->bytes;
    target =
        (probe::Ipv4{b[0]} << 24) | (probe::Ipv4{b[1]} << 16) | (probe::Ipv4{b[2]} << 8) | b[3];
  }
  // The task copies the trace function and does not capture `this`, so it uses no member of this
  // object once posted.
  asio::post(rt_.blocking(),
             [run, target, trace = trace_] { run_path_trace(*run, target, trace); });
  return run;
}

}  // namespace zr::pathtrace
