/*
 * Counts bytes in use with one atomic: taking is a compare-exchange loop, giving back a plain
 * subtraction.
 */
#include "server/frame_budget.h"

namespace zr::server {

bool FrameBudget::try_take(std::size_t n) {
  std::size_t used = used_.load();
  do {
    // Testing n first keeps limit_ - n from wrapping, and used + n is never computed where it
    // could overflow.
    if (n > limit_ || used > limit_ - n) return false;
  } while (!used_.compare_exchange_weak(used, used + n));
  return true;
}

void FrameBudget::give_back(std::size_t n) { used_.fetch_sub(n); }

FrameBudget& service_frame_budget() {
  static FrameBudget budget(FrameBudget::kServiceBytes);
  return budget;
}

}  // namespace zr::server
