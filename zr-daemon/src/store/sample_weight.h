// What a stored row stands for in an average over a span of time: the one
// rule every figure of the stored history follows (the network report,
// recent measurements in buckets, session summaries and timelines, the
// minute averages the retention sweep keeps, the sums of sample_sums.h).
//
// The service samples at its probe interval, and faster while the network
// is not healthy, so rows are not evenly spaced: a mean over rows counts a
// stretch of trouble up to twice over, and more against minute averages.
// So every average weighs each row by the time it stands for:
// - a raw sample: the time since the raw sample before it. When that is
//   longer than kMaxSampleWeightMs (the first sample after a start, a
//   resume or a gap in the history) it is the time to the raw sample after
//   it instead, and a sample with none within kMaxSampleWeightMs on either
//   side stands for kMaxSampleWeightMs;
// - a minute row (measurements_1m): its minute.
// Samples of the same time share their neighbours, and so their weight.
// Latency and jitter average over the rows with a reply only (latency above
// 0): a row without one holds 0 for both, which is no figure. Loss averages
// over every row.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "model/measurement.h"

namespace zr::store {

// The longest probe interval the service runs at.
inline constexpr int64_t kMaxSampleWeightMs = 10'000;
inline constexpr int64_t kMinuteRowWeightMs = 60'000;

inline bool has_reply(const model::Measurement& m) { return m.latency_ms > 0.0f; }

// Rows added up by the time they stand for.
struct SampleSums {
  int64_t samples = 0;
  int64_t weight_ms = 0;   // the time the rows stand for
  int64_t replied_ms = 0;  // of which rows with a reply
  double latency = 0;      // latency x weight, over the rows with a reply
  double jitter = 0;       // jitter x weight, over the rows with a reply
  double loss = 0;         // loss x weight, over every row

  void add(const model::Measurement& m, int64_t weight) {
    ++samples;
    weight_ms += weight;
    const auto w = static_cast<double>(weight);
    loss += static_cast<double>(m.loss_pct) * w;
    if (!has_reply(m)) return;
    replied_ms += weight;
    latency += static_cast<double>(m.latency_ms) * w;
    jitter += static_cast<double>(m.jitter_ms) * w;
  }
  void add(const SampleSums& o) {
    samples += o.samples;
    weight_ms += o.weight_ms;
    replied_ms += o.replied_ms;
    latency += o.latency;
    jitter += o.jitter;
    loss += o.loss;
  }
  // 0 when no row had a reply (or no row stands for any time).
  float avg_latency() const {
    return replied_ms > 0 ? static_cast<float>(latency / replied_ms) : 0.0f;
  }
  float avg_jitter() const {
    return replied_ms > 0 ? static_cast<float>(jitter / replied_ms) : 0.0f;
  }
  float avg_loss() const { return weight_ms > 0 ? static_cast<float>(loss / weight_ms) : 0.0f; }
};

// Gives rows read in time order their weights, and hands them on in the same
// order (`pass(Row&&, int64_t weight)`) as soon as each weight is known: a
// raw sample that follows a pause waits for the next raw time.
template <typename Row>
class Weigher {
 public:
  // `previous_raw`: the time of the latest raw sample before the first row.
  explicit Weigher(std::optional<int64_t> previous_raw) : previous_(previous_raw) {}

  template <typename Pass>
  void raw(int64_t ts, Row row, Pass& pass) {
    if (!group_ || ts != *group_) {
      if (pending_) settle(gap(*group_, ts).value_or(kMaxSampleWeightMs), pass);
      if (group_) previous_ = group_;
      group_ = ts;
      const std::optional<int64_t> since = previous_ ? gap(*previous_, ts) : std::nullopt;
      pending_ = !since;
      weight_ = since.value_or(0);
    }
    put(std::move(row), weight_, pending_, pass);
  }

  template <typename Pass>
  void minute(Row row, Pass& pass) {
    put(std::move(row), kMinuteRowWeightMs, false, pass);
  }

  // After the last row: `next_raw()` gives the time of the first raw sample
  // after the span, asked only when a weight still depends on it.
  template <typename NextRaw, typename Pass>
  void finish(NextRaw&& next_raw, Pass& pass) {
    if (!pending_) return;
    const std::optional<int64_t> next = next_raw();
    settle((next ? gap(*group_, *next) : std::nullopt).value_or(kMaxSampleWeightMs), pass);
  }

 private:
  // later - earlier when that is above 0 and at most kMaxSampleWeightMs.
  static std::optional<int64_t> gap(int64_t earlier, int64_t later) {
    if (earlier >= later || later - kMaxSampleWeightMs > earlier) return std::nullopt;
    return later - earlier;
  }

  struct Held {
    Row row;
    int64_t weight;
    bool pending;
  };

  template <typename Pass>
  void put(Row&& row, int64_t weight, bool pending, Pass& pass) {
    if (held_.empty() && !pending) {
      pass(std::move(row), weight);
      return;
    }
    held_.push_back({std::move(row), weight, pending});
  }

  // The rows waiting for the group's weight get `weight`; every held row
  // goes out in order.
  template <typename Pass>
  void settle(int64_t weight, Pass& pass) {
    for (Held& h : held_) pass(std::move(h.row), h.pending ? weight : h.weight);
    held_.clear();
    pending_ = false;
  }

  std::optional<int64_t> previous_;  // the raw time before the current one
  std::optional<int64_t> group_;     // the current raw time
  bool pending_ = false;             // its weight waits for the next raw time
  int64_t weight_ = 0;
  std::deque<Held> held_;
};

}  // namespace zr::store
