#include "pathtrace/runtime_tasks.h"

#include <unistd.h>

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

void run_path_trace(const std::string& incident_id, engine::StoreQueue& store,
                    probe::Ipv4 target, const TraceFn& trace) {
  std::vector<PathHop> hops;
  try {
    hops = trace(target);
  } catch (...) {
    hops.clear();
  }
  std::string line = "[zr-daemon] path trace for " + incident_id + ": " +
                     std::to_string(hops.size()) + " hop(s)\n";
  (void)!::write(2, line.data(), line.size());
  store.push(engine::StoreWrite{engine::StoreWrite::PathTrace{incident_id, hop_text(hops)}});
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
  auto task = probe::start_server_probe(rt_, a, [results](std::optional<float> rtt) {
    results->push(metrics::ProbeResult{rtt, util::epoch_ms()});
  });
  return std::make_unique<ServerTaskHandle>(std::move(task));
}

void RuntimeTasks::start_path_trace(const std::string& incident_id,
                                    std::shared_ptr<engine::StoreQueue> store) {
  probe::Ipv4 target = probe::latency_target();
  asio::post(rt_.blocking(), [incident_id, store = std::move(store), target, trace = trace_] {
    run_path_trace(incident_id, *store, target, trace);
  });
}

}  // namespace zr::pathtrace
