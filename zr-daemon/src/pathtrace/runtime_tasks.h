// The service's engine::TaskStarter: runs the tracked endpoint's probe task
// and incident path traces on the asynchronous runtime.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/tasks.h"
#include "pathtrace/hops.h"
#include "echo/echo.h"

namespace zr::runtime {
class Runtime;
}

namespace zr::pathtrace {

// The blocking trace a path-trace task runs (ttl_trace in the service).
using TraceFn = std::function<std::vector<PathHop>(probe::Ipv4 target)>;

// The path trace task's body: traces towards `target`, writes
// "[zr-daemon] path trace for {id}: {n} hop(s)" to standard error and
// queues StoreWrite::PathTrace with the hop text (dropped silently when the
// queue is closed). A trace that throws counts as no hops. Blocking.
void run_path_trace(const std::string& incident_id, engine::StoreQueue& store,
                    probe::Ipv4 target, const TraceFn& trace);

class RuntimeTasks : public engine::TaskStarter {
 public:
  explicit RuntimeTasks(runtime::Runtime& rt, TraceFn trace = nullptr);

  std::unique_ptr<engine::TaskHandle> start_server_probe(
      const engine::ServerTarget& target, std::shared_ptr<engine::ServerResults> results) override;

  // Traces towards probe::latency_target() as it is now, on the blocking
  // pool, detached.
  void start_path_trace(const std::string& incident_id,
                        std::shared_ptr<engine::StoreQueue> store) override;

 private:
  runtime::Runtime& rt_;
  TraceFn trace_;
};

}  // namespace zr::pathtrace
