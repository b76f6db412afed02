/*
 * Keeps a bounded run of control echoes and condenses it into loss and mean round trip for the
 * classifier.
 */
#include "engine/control_window.h"

namespace zr::engine {

void ControlWindow::push(const ControlEchoes& controls) {
  if (controls.a_is_latency) {
    ticks_.clear();
    return;
  }
  if (ticks_.size() >= capacity_) ticks_.pop_front();
  ticks_.push_back({controls.a, controls.b});
}

std::optional<ControlFigures> ControlWindow::figures() const {
  if (ticks_.empty()) return std::nullopt;
  size_t sent = 0, lost = 0, replies = 0;
  float rtt_sum = 0.0f;
  auto take = [&](const EchoResult& e) {
    ++sent;
    if (e.outcome == model::EchoStatus::Reply) {
      ++replies;
      rtt_sum += static_cast<float>(e.value) / 1000.0f;
    } else {
      ++lost;
    }
  };
  for (const Tick& t : ticks_) {
    take(t.a);
    take(t.b);
  }
  ControlFigures f;
  f.loss_pct = static_cast<float>(lost) / static_cast<float>(sent) * 100.0f;
  // Loss counts echoes, two a tick: 3 lost in 10 ticks is 15%. Without replies latency stays
  // unset, as 0 would read as quick.
  if (replies > 0) f.latency_ms = rtt_sum / static_cast<float>(replies);
  return f;
}

}  // namespace zr::engine
