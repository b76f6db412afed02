// The router's own echoes over the last ticks, beside the latency echo of
// the same ticks: loss and delay at the router set against loss beyond it.
//
// Only the ticks that echoed the router count, and the loss beyond is read
// on those same ticks, so the comparison never sets a quiet minute at the
// router against a lossy one beyond it. A router that answered none of its
// echoes in the window ignores echo (many do): nothing is known of its loss
// then, which is not 100 % loss.
//
// Plain values, no locking: the engine calls it under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "engine/classify.h"
#include "engine/probe.h"

namespace zr::engine {

class RouterWindow {
 public:
  // Fewer router echoes than this in the window measure nothing yet.
  static constexpr uint32_t kMinEchoes = 10;

  // `ticks`: how many ticks the window spans (the latency window's size).
  explicit RouterWindow(size_t ticks = 100) : capacity_(ticks) {}

  // One tick: its router echo and its latency echo's outcome.
  void push(const RouterEcho& router, model::EchoStatus latency);
  void clear() { ticks_.clear(); }

  // None while the window holds fewer than kMinEchoes router echoes, or
  // none of them was answered.
  std::optional<RouterFigures> figures() const;

 private:
  struct Tick {
    RouterEcho::State router;
    uint32_t rtt_us;
    bool latency_lost;
  };
  size_t capacity_;
  std::deque<Tick> ticks_;
};

}  // namespace zr::engine
