#include "pathtrace/incident_trace.h"

#include <utility>

namespace zr::pathtrace {

IncidentTrace::IncidentTrace(std::optional<engine::IpAddress> server,
                             std::shared_ptr<engine::StoreQueue> store, util::LogFn log)
    : server_(std::move(server)), store_(std::move(store)), log_(std::move(log)) {}

bool IncidentTrace::adoptable(const std::optional<engine::IpAddress>& server) const {
  std::lock_guard lk(mu_);
  return running_ && !incident_id_ && server == server_;
}

void IncidentTrace::attach(const std::string& incident_id) {
  std::lock_guard lk(mu_);
  if (incident_id_) return;
  incident_id_ = incident_id;
  if (!running_) deliver_locked();
}

void IncidentTrace::finish(const std::vector<PathHop>& hops) {
  std::lock_guard lk(mu_);
  if (!running_) return;
  running_ = false;
  hop_text_ = hop_text(hops);
  hop_count_ = hops.size();
  if (incident_id_) deliver_locked();
}

// May run under the engine's lock: the line and the queue never wait on
// anything else.
void IncidentTrace::deliver_locked() {
  log_("[zr-daemon] path trace for " + *incident_id_ + ": " + std::to_string(hop_count_) +
       " hop(s)");
  // Dropped without a word when the store writer is gone.
  store_->push(
      engine::StoreWrite{engine::StoreWrite::PathTrace{*incident_id_, std::move(hop_text_)}});
}

}  // namespace zr::pathtrace
