// How the engine starts the work that runs beside it on the service's
// asynchronous runtime, without knowing that runtime. The service plugs in
// the real implementation; tests record the calls.
//
// Contract for implementations: both start_ calls are made with the engine's
// lock held, so they must only schedule the work and return at once; the
// work must never call back into the engine.
#pragma once

#include <memory>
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

class TaskStarter {
 public:
  virtual ~TaskStarter() = default;

  // Starts the server probe task: once a second one probe of `target`
  // (ICMP echo, then a TCP connect to `target.port` when that gave nothing
  // and the port is not 0), each result pushed into `results`. Runs until
  // aborted through the returned handle.
  virtual std::unique_ptr<TaskHandle> start_server_probe(const ServerTarget& target,
                                                         std::shared_ptr<ServerResults> results) = 0;

  // Starts a detached path trace towards the latency target for the incident
  // `incident_id`; when it ends it queues StoreWrite::PathTrace on `store`
  // (dropped silently if the queue is closed by then). The incident's own
  // write is already queued when this is called.
  virtual void start_path_trace(const std::string& incident_id, std::shared_ptr<StoreQueue> store) = 0;
};

}  // namespace zr::engine
