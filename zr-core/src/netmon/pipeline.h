// The network-event pipeline: watches the one latency echo of every tick and
// turns its outcomes into short-lived network events (link down, timeout
// run, loss burst, latency spike, recovered) and a fast four-state network
// state. Driven only by the engine tick, under the engine's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

#include "netmon/window_metrics.h"

namespace zr::netmon {

enum class NetworkState : uint8_t { Healthy = 0, Unstable = 1, Down = 2, Recovering = 3 };

struct LinkDown {
  uint64_t at_ms = 0;
  bool operator==(const LinkDown&) const = default;
};
struct TimeoutRun {
  uint32_t count = 0;
  uint32_t span_ms = 0;
  uint64_t at_ms = 0;
  bool operator==(const TimeoutRun&) const = default;
};
struct LossBurst {
  uint32_t count = 0;
  uint32_t span_ms = 0;
  uint64_t at_ms = 0;
  bool operator==(const LossBurst&) const = default;
};
struct LatencySpike {
  float rtt_ms = 0.0f;
  float baseline_ms = 0.0f;
  uint64_t at_ms = 0;
  bool operator==(const LatencySpike&) const = default;
};
struct Recovered {
  uint64_t downtime_ms = 0;
  uint64_t at_ms = 0;
  bool operator==(const Recovered&) const = default;
};

// The variant index is the event's kind number (0 link down .. 4 recovered);
// the wire kind is that number + 1.
using NetworkEvent = std::variant<LinkDown, TimeoutRun, LossBurst, LatencySpike, Recovered>;

// What the engine keeps of the latest tick's pipeline results.
struct NetmonSnapshot {
  float loss_ewma = 0.0f;
  uint32_t loss_run = 0;
  NetworkState state = NetworkState::Healthy;
  uint8_t health = 100;
};

class Pipeline {
 public:
  static constexpr size_t kRawCapacity = 900;
  static constexpr size_t kFailureCapacity = 256;
  static constexpr uint64_t kBurstSpanMs = 2000;
  static constexpr uint64_t kWindowMs = 10'000;
  // Half-life of 10 ticks: 1 - 0.5^(1/10) to float precision.
  static constexpr float kLossAlpha = 0.06696701f;
  // Half-life of about 150 replies.
  static constexpr float kBaselineAlpha = 0.0046103f;

  // Records one tick (rtt_us is read only on a Reply) and returns its events in the order raised: at
  // most LinkDown then TimeoutRun or LossBurst on a failure, Recovered then
  // LatencySpike on a reply.
  std::vector<NetworkEvent> observe(model::EchoStatus outcome, uint32_t rtt_us, uint64_t tick, uint64_t now_ms);

  // Moves the state machine after observe(); link_down says whether this
  // tick raised LinkDown, loss_run is the tick's WindowMetrics::loss_run.
  NetworkState update_state(bool link_down, uint32_t loss_run);

  // Forgets the measurements (history, failure times, run and flags, both
  // averages) but keeps the state and the success streak, so a DOWN network
  // stays DOWN until a tick without a loss run.
  void reset();

  // The figures of the last kWindowMs of the history (as
  // metrics::derive_window). While the history is in time order, as it is
  // unless the wall clock stepped back, only the window's ticks are read.
  WindowMetrics window(uint64_t now_ms);

  const std::deque<RawProbe>& raw() const { return raw_; }
  size_t failure_count() const { return failure_times_.size(); }
  float loss_ewma() const { return loss_ewma_; }
  std::optional<float> baseline_ms() const { return baseline_ms_; }
  NetworkState state() const { return state_; }
  uint32_t success_streak() const { return success_streak_; }
  uint64_t window_ms() const { return kWindowMs; }

 private:
  void keep_raw(const RawProbe& probe);

  std::deque<RawProbe> raw_;
  size_t raw_steps_back_ = 0;  // ticks in raw_ stamped before the tick ahead of them
  std::vector<float> window_rtts_;  // window()'s scratch
  std::deque<uint64_t> failure_times_;
  uint64_t run_start_ms_ = 0;
  uint32_t run_length_ = 0;
  bool timeout_run_raised_ = false;
  bool link_down_raised_ = false;
  bool loss_burst_raised_ = false;
  bool recovery_pending_ = false;
  uint32_t success_streak_ = 0;
  NetworkState state_ = NetworkState::Healthy;
  std::optional<float> baseline_ms_;
  float loss_ewma_ = 0.0f;
};

}  // namespace zr::netmon
