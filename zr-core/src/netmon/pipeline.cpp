/*
 * Turns one echo outcome per tick into events and a network state. observe() updates the averages,
 * the failure list and the run flags, then appends the tick to the history. window() reads that
 * history, and its loss run goes into update_state(), which also uses the loss average, so the
 * order is observe, window, update_state.
 */
#include "netmon/pipeline.h"

#include <algorithm>
#include <limits>

#include "util/tick_path.h"

namespace zr::netmon {

namespace {

// A clock that stepped back yields 0 instead of a huge unsigned difference.
uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

uint32_t span32(uint64_t now, uint64_t since) {
  return static_cast<uint32_t>(
      std::min<uint64_t>(saturating_sub(now, since), std::numeric_limits<uint32_t>::max()));
}

}  // namespace

ZR_TICK_PATH std::vector<NetworkEvent> Pipeline::observe(model::EchoStatus outcome, uint32_t rtt_us,
                                                         uint64_t tick, uint64_t now_ms) {
  std::vector<NetworkEvent> events;
  const bool failed = outcome != model::EchoStatus::Reply;

  const float x = failed ? 1.0f : 0.0f;
  // From 0, one failure lifts the average to about 0.067 and ten in a row to about 0.5.
  loss_ewma_ = loss_ewma_ + kLossAlpha * (x - loss_ewma_);

  // Every reply feeds the baseline, spikes included, before the spike test.
  const float rtt = static_cast<float>(rtt_us) / 1000.0f;
  if (!failed) {
    baseline_ms_ = baseline_ms_ ? *baseline_ms_ + kBaselineAlpha * (rtt - *baseline_ms_) : rtt;
  }

  const uint64_t cutoff = saturating_sub(now_ms, kBurstSpanMs);
  while (!failure_times_.empty() && failure_times_.front() < cutoff) failure_times_.pop_front();
  // A burst is re-armed once the list has emptied, so one cluster of failures is reported once.
  if (failure_times_.empty()) loss_burst_raised_ = false;

  if (failed) {
    if (run_length_ == 0) run_start_ms_ = now_ms;
    ++run_length_;
    failure_times_.push_back(now_ms);
    if (failure_times_.size() > kFailureCapacity) failure_times_.pop_front();

    if (outcome == model::EchoStatus::SendFailed && !link_down_raised_) {
      events.emplace_back(LinkDown{now_ms});
      link_down_raised_ = true;
      recovery_pending_ = true;
    }
    // The flags limit LinkDown and TimeoutRun to one each per run, since a reply ends the run and
    // lowers them.
    if (run_length_ >= 3 && !timeout_run_raised_) {
      events.emplace_back(TimeoutRun{run_length_, span32(now_ms, run_start_ms_), now_ms});
      timeout_run_raised_ = true;
      // A run already reported as a timeout is not reported again as a burst. A burst alone leaves
      // recovery_pending_ unset, so no Recovered follows it.
      recovery_pending_ = true;
    } else if (!timeout_run_raised_ && !loss_burst_raised_ && failure_times_.size() >= 4) {
      events.emplace_back(LossBurst{static_cast<uint32_t>(failure_times_.size()),
                                    span32(now_ms, failure_times_.front()), now_ms});
      loss_burst_raised_ = true;
    }
  } else {
    if (recovery_pending_) {
      // Downtime counts from the run's first failure, even if the event that made recovery pending
      // came later in the run.
      events.emplace_back(Recovered{saturating_sub(now_ms, run_start_ms_), now_ms});
      recovery_pending_ = false;
    }
    if (timeout_run_raised_ || link_down_raised_) {
      // Failures of a reported outage are dropped so they cannot count towards a later burst.
      failure_times_.clear();
      loss_burst_raised_ = false;
      run_length_ = 0;
      timeout_run_raised_ = false;
      link_down_raised_ = false;
    } else {
      // Failures on both sides of a single reply still count towards a burst.
      run_length_ = 0;
    }
    // The baseline already includes this reply: 61 ms after 20 ms moves it to about 20.19, so the
    // limit is 60.57 and a spike is raised.
    if (baseline_ms_ && *baseline_ms_ > 0.0f && rtt > 3.0f * *baseline_ms_) {
      events.emplace_back(LatencySpike{rtt, *baseline_ms_, now_ms});
    }
  }

  keep_raw(RawProbe{outcome, rtt_us, tick, now_ms});
  return events;
}

void Pipeline::keep_raw(const RawProbe& probe) {
  if (raw_.size() >= kRawCapacity) {
    // Popping the front also removes the step between the first two ticks, so it must be uncounted
    // before the pop.
    if (raw_.size() >= 2 && raw_[1].at_ms < raw_[0].at_ms) --raw_steps_back_;
    raw_.pop_front();
  }
  if (!raw_.empty() && probe.at_ms < raw_.back().at_ms) ++raw_steps_back_;
  raw_.push_back(probe);
}

ZR_TICK_PATH WindowMetrics Pipeline::window(uint64_t now_ms) {
  // The ordered scan relies on stamps that never decrease; a single backward step still in the
  // history forces the full scan.
  if (raw_steps_back_ == 0) return metrics::derive_window_ordered(raw_, now_ms, kWindowMs, window_rtts_);
  return metrics::derive_window(raw_, now_ms, kWindowMs);
}

NetworkState Pipeline::update_state(bool link_down, uint32_t loss_run) {
  if (loss_run == 0) {
    if (success_streak_ != std::numeric_limits<uint32_t>::max()) ++success_streak_;
  } else {
    success_streak_ = 0;
  }
  // Entering Unstable takes an average of 0.2 but leaving takes one below 0.08, which keeps the
  // state from flapping.
  const bool settled = loss_ewma_ < 0.08f && success_streak_ >= 3;

  if (link_down) {
    state_ = NetworkState::Down;
    return state_;
  }
  switch (state_) {
    case NetworkState::Healthy:
      if (loss_ewma_ >= 0.2f || loss_run >= 3) state_ = NetworkState::Unstable;
      break;
    case NetworkState::Unstable:
      if (loss_run >= 10) {
        state_ = NetworkState::Down;
      } else if (settled) {
        state_ = NetworkState::Healthy;
      }
      break;
    case NetworkState::Down:
      if (loss_run == 0) state_ = NetworkState::Recovering;
      break;
    case NetworkState::Recovering:
      // The longer run is tested first, or the next branch would catch it.
      if (loss_run >= 10) {
        state_ = NetworkState::Down;
      } else if (loss_run >= 1) {
        state_ = NetworkState::Unstable;
      } else if (settled) {
        state_ = NetworkState::Healthy;
      }
      break;
  }
  return state_;
}

void Pipeline::reset() {
  raw_.clear();
  // Counts steps within raw_, so it must be zeroed whenever raw_ is emptied.
  raw_steps_back_ = 0;
  failure_times_.clear();
  run_start_ms_ = 0;
  run_length_ = 0;
  timeout_run_raised_ = false;
  link_down_raised_ = false;
  loss_burst_raised_ = false;
  recovery_pending_ = false;
  loss_ewma_ = 0.0f;
  baseline_ms_.reset();
}

}  // namespace zr::netmon
