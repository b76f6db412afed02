#include "engine/latency_history.h"

namespace zr::engine {

void LatencyHistory::push(const metrics::ProbeResult& result) {
  window_.push(result);
  if (capacity_ == 0) return;
  while (kept_.size() >= 2 * capacity_) kept_.pop_front();
  kept_.push_back({pushed_++, result});
}

void LatencyHistory::internet_lost(std::chrono::steady_clock::time_point now) {
  window_.clear();
  spell_ = Spell{pushed_ > 0 ? pushed_ - 1 : pushed_, now};
}

void LatencyHistory::internet_back(std::chrono::steady_clock::time_point now) {
  window_.clear();
  if (!spell_ || now - spell_->since > kShortSpell) {
    kept_.clear();
    spell_.reset();
    return;
  }
  // The spell ran from its first result up to the one pushed last, which
  // already found the internet back.
  const uint64_t first = spell_->first;
  const uint64_t back = pushed_ > 0 ? pushed_ - 1 : pushed_;
  spell_.reset();
  std::deque<Kept> kept;
  for (const Kept& k : kept_) {
    if (k.number >= first && k.number < back) continue;
    kept.push_back(k);
    window_.push(k.result);
  }
  kept_ = std::move(kept);
}

void LatencyHistory::clear() {
  window_.clear();
  kept_.clear();
  spell_.reset();
}

}  // namespace zr::engine
