// How the engine starts the work that runs beside it on the service's
// asynchronous runtime, without knowing that runtime. The service plugs in
// the real implementation; tests record the calls.
//
// Contract for implementations: both start_ calls are made with the engine's
// lock held, so they must only schedule the work and return at once; the
// work must never call back into the engine.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/server_results.h"
#include "engine/server_target.h"

namespace zr::engine {

class StoreQueue;

class TaskHandle {
 public:
  virtual ~TaskHandle() = default;
  // Stops the task at its next suspension point. An exchange already under
  // way may finish; whatever it produces afterwards goes nowhere.
  virtual void abort() = 0;
};

// A path trace started before anyone knows whether its bad run opens an
// incident. Both calls may come from the engine under its lock, while the
// trace runs on: they only look and hand over.
class PathTrace {
 public:
  virtual ~PathTrace() = default;
  // Still probing, given to no incident, and aimed at `server` (nullopt:
  // the latency target): a new bad run may take it over.
  virtual bool adoptable(const std::optional<IpAddress>& server) const = 0;
  // Gives the trace to `incident_id`, whose row is already queued: its hop
  // text is queued as StoreWrite::PathTrace once the trace ends (at once
  // when it has), with the line "[zr-daemon] path trace for {id}: {n}
  // hop(s)". Only the first call counts.
  virtual void attach(const std::string& incident_id) = 0;
};

class TaskStarter {
 public:
  virtual ~TaskStarter() = default;

  // Starts the server probe task: once a second one probe of `target`
  // (ICMP echo, then a TCP connect to `target.port` when that gave nothing
  // and the port is not 0), each result pushed into `results`. Runs until
  // aborted through the returned handle.
  virtual std::unique_ptr<TaskHandle> start_server_probe(const ServerTarget& target,
                                                         std::shared_ptr<ServerResults> results) = 0;

  // Starts a detached path trace towards `server` (the tracked endpoint an
  // incident blames; IPv4 only), or towards the latency target when it is
  // absent. The trace belongs to no incident until attached; one never
  // attached is dropped when it ends.
  virtual std::shared_ptr<PathTrace> start_path_trace(std::optional<IpAddress> server,
                                                      std::shared_ptr<StoreQueue> store) = 0;
};

}  // namespace zr::engine
