#include "core/link/read_pacing.h"

#include <utility>

namespace app::link {

std::optional<int> ReadPacing::holdFor(int64_t nextStepMs) {
  // A step already due is taken in a moment; a negative wait is one of 0.
  const int64_t wait = nextStepMs < 0 ? 0 : nextStepMs;
  if (wait + kLateMs > kBoundMs) return std::nullopt;
  return int(wait + kLateMs);
}

void ReadPacing::attach(Reader reader) {
  setHold(std::nullopt);  // the reader that goes watches again
  reader_ = std::move(reader);
}

void ReadPacing::detach() { attach({}); }

void ReadPacing::step() {
  if (draining_ || !reader_.drain) return;
  draining_ = true;
  reader_.drain();
  draining_ = false;
}

void ReadPacing::nextStepIn(int64_t ms) { setHold(holdFor(ms)); }

void ReadPacing::stopped() { setHold(std::nullopt); }

void ReadPacing::setHold(std::optional<int> ms) {
  // Only a change reaches the reader, except a renewed hold: its deadline
  // moves to the new step.
  if (!ms && !holding_) return;
  holding_ = ms.has_value() && reader_.hold;
  if (reader_.hold) reader_.hold(ms);
}

}  // namespace app::link
