// The latency target's window across changes of internet reachability.
//
// A change of reachability that holds starts the window afresh: while the
// internet is away the figures show the outage alone, and once it is back
// the outage's failures no longer weigh on them. But under heavy loss both
// internet controls also miss now and then for a couple of ticks in a row,
// which looks like the internet going away and coming back. Starting afresh
// after such a spell left one or two results to judge the loss by, and a
// single reply read as 0 % loss: the verdict turned healthy in the middle
// of the loss. So when the internet comes back after a short spell, the
// window takes back the results from before it (the spell's own dropped,
// as an outage's are); only a spell longer than kShortSpell starts afresh.
//
// Plain values, no locking: the engine calls it under its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "metrics/window.h"

namespace zr::engine {

class LatencyHistory {
 public:
  // Longer than any run of missed controls that loss makes in practice (at
  // 44 % loss per echo both miss on 19 % of ticks; 25 such ticks in a row,
  // 5 s at the default 200 ms tick, come once in 10^18), short enough that
  // what came before the spell still describes the path.
  static constexpr std::chrono::milliseconds kShortSpell{5000};

  explicit LatencyHistory(size_t capacity = 100) : window_(capacity), capacity_(capacity) {}

  // A tick's result.
  void push(const metrics::ProbeResult& result);

  // The internet went away, or came back, for good: called on the second
  // tick of the change, before that tick's result is pushed, so the change
  // began with the result pushed last.
  void internet_lost(std::chrono::steady_clock::time_point now);
  void internet_back(std::chrono::steady_clock::time_point now);

  // Forgets everything, including a spell in progress.
  void clear();

  const metrics::MetricsWindow& window() const { return window_; }

 private:
  struct Kept {
    uint64_t number;  // counts every push
    metrics::ProbeResult result;
  };

  metrics::MetricsWindow window_;
  // The last results as they would stand had the internet never gone away:
  // what a short spell gives back. Twice the window, so that the spell's
  // own results do not push out those from before it.
  std::deque<Kept> kept_;
  size_t capacity_;
  uint64_t pushed_ = 0;
  struct Spell {
    uint64_t first;  // number of its first result
    std::chrono::steady_clock::time_point since;
  };
  std::optional<Spell> spell_;
};

}  // namespace zr::engine
