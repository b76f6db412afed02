// The list through which the server probe task hands its results to the
// engine tick. The task only appends, the tick only takes the whole list;
// each holds the list's own mutex just for that, never the engine's.
#pragma once

#include <mutex>
#include <vector>

#include "metrics/window.h"

namespace zr::engine {

class ServerResults {
 public:
  static constexpr size_t kCapacity = 32;

  // Appends one result of the probe task; beyond 32 the oldest is dropped,
  // so ticks that stall take in only the newest 32.
  void push(const metrics::ProbeResult& result) {
    std::lock_guard lk(mu_);
    if (results_.size() >= kCapacity) results_.erase(results_.begin());
    results_.push_back(result);
  }

  // Takes every result since the previous call, oldest first.
  std::vector<metrics::ProbeResult> take() {
    std::vector<metrics::ProbeResult> out;
    std::lock_guard lk(mu_);
    out.swap(results_);
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<metrics::ProbeResult> results_;
};

}  // namespace zr::engine
