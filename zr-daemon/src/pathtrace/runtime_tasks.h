// The service's engine::TaskStarter: runs the tracked endpoint's probe task
// and the path traces of bad runs on the asynchronous runtime.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "echo/echo.h"
#include "engine/tasks.h"
#include "pathtrace/hops.h"
#include "pathtrace/incident_trace.h"

namespace zr::runtime {
class Runtime;
}

namespace zr::pathtrace {

// The blocking trace a path-trace task runs (ttl_trace in the service).
using TraceFn = std::function<std::vector<PathHop>(probe::Ipv4 target)>;

// The path trace task's body: traces towards `target` and hands the hops
// to `run` (incident_trace.h). A trace that throws counts as no hops.
// Blocking.
void run_path_trace(IncidentTrace& run, probe::Ipv4 target, const TraceFn& trace);

class RuntimeTasks : public engine::TaskStarter {
 public:
  explicit RuntimeTasks(runtime::Runtime& rt, TraceFn trace = nullptr);

  std::unique_ptr<engine::TaskHandle> start_server_probe(
      const engine::ServerTarget& target, std::shared_ptr<engine::ServerResults> results) override;

  // Traces towards the IPv4 `server`, else probe::latency_target() as it
  // is now, on the blocking pool, detached. An IPv6 server gets no probing:
  // the trace ends at once with no hops.
  std::shared_ptr<engine::PathTrace> start_path_trace(
      std::optional<engine::IpAddress> server, std::shared_ptr<engine::StoreQueue> store) override;

 private:
  runtime::Runtime& rt_;
  TraceFn trace_;
};

}  // namespace zr::pathtrace
