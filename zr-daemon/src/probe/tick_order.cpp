/*
 * Queues started ticks under consecutive numbers, so finish() finds a slot by subtraction and
 * next_ready() releases only the front.
 */
#include "probe/tick_order.h"

namespace zr::probe {

uint64_t TickOrder::start() {
  const uint64_t n = next_++;
  slots_.push_back({n, std::nullopt});
  return n;
}

void TickOrder::finish(uint64_t number, const engine::ProbeTick& tick) {
  // Tested first, as the unsigned subtraction below would wrap for a number already taken.
  if (slots_.empty() || number < slots_.front().number) return;
  const uint64_t index = number - slots_.front().number;
  if (index >= slots_.size()) return;
  slots_[index].tick = tick;
}

std::optional<engine::ProbeTick> TickOrder::next_ready() {
  if (slots_.empty() || !slots_.front().tick) return std::nullopt;
  std::optional<engine::ProbeTick> t = std::move(slots_.front().tick);
  slots_.pop_front();
  return t;
}

}  // namespace zr::probe
