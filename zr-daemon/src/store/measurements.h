// Reads of stored samples. Raw samples (`measurements`) and minute averages
// of older history (`measurements_1m`) are always read together, so a range
// reaching back past the raw window gets averages for its older part. A
// read ends at the time it is given: rows stamped after it (written before
// the wall clock was set back) are not due yet and never show.
//
// Every average weighs each row by the time it stands for (sample_weight.h):
// latency and jitter over the rows with a reply, 0 again when none had one,
// so a cut does not pull them down; loss over every row.
//
// Queries take the Store of a held store mutex (SharedStore::with) and run
// every statement inside that one holding. Undecodable rows are logged and
// skipped (label "measurement").
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/measurement.h"
#include "store/error.h"
#include "store/sample_weight.h"

namespace zr::store {

class Store;

// A sample with the time it stands for.
struct WeightedSample {
  model::Measurement m;
  int64_t weight_ms = 0;
};

// Samples of the last `window_ms` up to `now_ms` (both ends included),
// oldest first. When the window holds more than `max_points` rows (and
// `max_points` is not 0) they are averaged in time buckets of
// bucket_width(...) ms, each point carrying its bucket's first time; at most
// `max_points` points come back. Buckets of three chunks or more
// (sample_sums.h) add up the sums of the whole chunks inside them.
StoreResult<std::vector<model::Measurement>> recent_measurements(Store& store, uint64_t window_ms,
                                                                 uint32_t max_points, uint64_t now_ms);

// Every sample with from_ms <= time <= to_ms, oldest first; no averaging.
StoreResult<std::vector<model::Measurement>> measurements_between(Store& store, uint64_t from_ms,
                                                                  uint64_t to_ms);
// The same samples with the time each stands for.
StoreResult<std::vector<WeightedSample>> weighted_between(Store& store, uint64_t from_ms,
                                                          uint64_t to_ms);

// The first time of a window of `window_ms` ending at `now_ms`; 0 when the
// window reaches back before the epoch.
uint64_t window_start(uint64_t now_ms, uint64_t window_ms);

// Width in ms of the averaging buckets for samples spanning earliest..latest:
// the spread (0 when negative) divided by `max_points` (> 0), plus 1, which
// keeps the number of buckets at or below `max_points`.
int64_t bucket_width(int64_t earliest, int64_t latest, uint32_t max_points);

// Thins `samples` by chunks of `chunk_size` (>= 1; the last chunk takes the
// rest): time of the chunk's middle sample (index n/2), latency and jitter
// averaged over its samples with a reply (0 when none had one), the highest
// loss (never below 0; NaN passed over).
std::vector<model::Measurement> downsample_measurements(const std::vector<WeightedSample>& samples,
                                                        size_t chunk_size);

// The same for the `total` samples that `for_each(f)` passes to
// `f(const WeightedSample&)` in order.
template <typename ForEach>
std::vector<model::Measurement> downsample_each(size_t total, size_t chunk_size,
                                                ForEach&& for_each) {
  std::vector<model::Measurement> out;
  if (chunk_size == 0) chunk_size = 1;
  out.reserve(total / chunk_size + 1);
  size_t i = 0, start = 0, n = std::min(chunk_size, total);
  uint64_t middle_ts = 0;
  SampleSums sums;
  float loss = 0.0f;
  for_each([&](const WeightedSample& s) {
    if (i - start == n / 2) middle_ts = s.m.ts;
    sums.add(s.m, s.weight_ms);
    // NaN compares false and is passed over.
    if (s.m.loss_pct > loss) loss = s.m.loss_pct;
    if (++i - start < n) return;
    out.push_back({middle_ts, sums.avg_latency(), sums.avg_jitter(), loss});
    start = i;
    n = std::min(chunk_size, total - start);
    sums = SampleSums{};
    loss = 0.0f;
  });
  return out;
}

}  // namespace zr::store
