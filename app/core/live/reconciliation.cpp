/*
 * Tracks a run of fetches with two flags and a counter; fetching and waiting are left to the
 * caller.
 */
#include "core/live/reconciliation.h"

namespace app::live {

bool Reconciliation::arm() {
  if (running_ || succeeded_) return false;
  running_ = true;
  attempt_ = 0;
  return true;
}

Reconciliation::Next Reconciliation::fetched(bool gotConfig, int64_t sendGenerationBefore,
                                             int64_t sendGenerationNow) {
  if (gotConfig && sendGenerationBefore == sendGenerationNow) {
    running_ = false;
    succeeded_ = true;
    return Next::apply;
  }
  // Counted before the comparison: failures 1 to 14 return retry, the 15th gives up.
  if (++attempt_ >= kAttempts) {
    running_ = false;
    return Next::gaveUp;
  }
  return Next::retry;
}

}  // namespace app::live
