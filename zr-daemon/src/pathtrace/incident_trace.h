// One path trace between its start and the incident it is given to. The
// trace starts on the first bad tick of a run, before anyone knows whether
// the run opens an incident; whichever comes second, its end or the
// incident, queues the hop text onto the incident's row and writes the
// line "[zr-daemon] path trace for {id}: {n} hop(s)". A trace never given
// to an incident ends without a write or a line.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/server_target.h"
#include "engine/store_queue.h"
#include "engine/tasks.h"
#include "pathtrace/hops.h"
#include "util/log_line.h"

namespace zr::pathtrace {

class IncidentTrace final : public engine::PathTrace {
 public:
  // `server`: the tracked endpoint traced, nullopt for the latency target.
  IncidentTrace(std::optional<engine::IpAddress> server, std::shared_ptr<engine::StoreQueue> store,
                util::LogFn log = util::log_line);

  bool adoptable(const std::optional<engine::IpAddress>& server) const override;
  void attach(const std::string& incident_id) override;

  // The trace ended with `hops` (none when it failed).
  void finish(const std::vector<PathHop>& hops);

 private:
  void deliver_locked();

  mutable std::mutex mu_;
  const std::optional<engine::IpAddress> server_;
  const std::shared_ptr<engine::StoreQueue> store_;
  const util::LogFn log_;
  bool running_ = true;
  std::optional<std::string> incident_id_;
  std::string hop_text_;
  size_t hop_count_ = 0;
};

}  // namespace zr::pathtrace
