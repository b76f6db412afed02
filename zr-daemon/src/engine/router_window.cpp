/*
 * Keeps a bounded queue of ticks and recounts it for each request, so no running totals need
 * correcting as old ticks drop out.
 */
#include "engine/router_window.h"

namespace zr::engine {

void RouterWindow::push(const RouterEcho& router, model::EchoStatus latency) {
  // With capacity 0 the size check below would pop an empty deque, which is undefined.
  if (capacity_ == 0) return;
  if (ticks_.size() >= capacity_) ticks_.pop_front();
  ticks_.push_back({router.state, router.rtt_us, latency != model::EchoStatus::Reply});
}

std::optional<RouterFigures> RouterWindow::figures() const {
  uint32_t echoes = 0, lost = 0, replies = 0, beyond_lost = 0;
  float rtt_sum = 0.0f;
  for (const Tick& t : ticks_) {
    // Reported is skipped as well: the router is there, but it gave neither a round trip nor a
    // loss.
    if (t.router != RouterEcho::State::Reply && t.router != RouterEcho::State::Lost) continue;
    ++echoes;
    if (t.latency_lost) ++beyond_lost;
    if (t.router == RouterEcho::State::Reply) {
      ++replies;
      rtt_sum += static_cast<float>(t.rtt_us) / 1000.0f;
    } else {
      ++lost;
    }
  }
  if (echoes < kMinEchoes || replies == 0) return std::nullopt;
  RouterFigures f;
  f.echoes = echoes;
  f.lost = lost;
  f.beyond_lost = beyond_lost;
  f.loss_pct = static_cast<float>(lost) / static_cast<float>(echoes) * 100.0f;
  // Both percentages share one denominator: of 20 echoes, 1 lost and 5 latency misses give 5 % and
  // 25 %.
  f.beyond_loss_pct = static_cast<float>(beyond_lost) / static_cast<float>(echoes) * 100.0f;
  f.latency_ms = rtt_sum / static_cast<float>(replies);
  return f;
}

}  // namespace zr::engine
