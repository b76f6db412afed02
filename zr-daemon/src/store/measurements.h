// Reads of stored samples. Raw samples (`measurements`) and minute averages
// of older history (`measurements_1m`) are always read together, so a range
// reaching back past the raw window gets averages for its older part.
//
// A stored latency of 0 means no reply (the window, or the minute, held
// none). Every latency average here counts only the samples with a reply,
// and is 0 again when none had one: a cut must not pull the figure down.
//
// Queries take the Store of a held store mutex (SharedStore::with) and run
// every statement inside that one holding. Undecodable rows are logged and
// skipped (ok_or_log, label "measurement").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/measurement.h"
#include "store/error.h"
#include "store/sample_hours.h"

namespace zr::store {

class Store;

// Samples of the last `window_ms` before `now_ms`, oldest first. When the
// window holds more than `max_points` rows (and `max_points` is not 0) they
// are averaged in time buckets of bucket_width(...) ms, each point carrying
// its bucket's first time; at most `max_points` points come back. Buckets
// of 30 s or more take the sums of the whole 10 s chunks inside them from a
// memo of the store (raw_chunks.h) and read only their edges.
StoreResult<std::vector<model::Measurement>> recent_measurements(Store& store, uint64_t window_ms,
                                                                 uint32_t max_points, uint64_t now_ms);

// Reads again, now, the chunk sums recent_measurements keeps of the hours
// whose samples changed other than by appends (RawChunks::reread_changed):
// for the retention sweep, so that the next long chart does not.
StoreResult<void> reread_changed_chunks(Store& store);

// Every sample with from_ms <= time <= to_ms, oldest first; no averaging.
StoreResult<std::vector<model::Measurement>> measurements_between(Store& store, uint64_t from_ms,
                                                                  uint64_t to_ms);

// Whether a span read again will end where it ends now (an ended session)
// or later (the open session, up to now).
enum class SpanEnd { growing, fixed };

// The samples of a span, oldest first, in pieces: hours kept by the store
// and stretches read afresh. Kept pieces stay valid while the store mutex is
// held and no other kept read begins: use it within the one holding that
// made it, before the next measurements_between_kept.
class SampleList {
 public:
  size_t size() const { return size_; }
  // Calls `f(const model::Measurement&)` for every sample, oldest first.
  template <typename F>
  void for_each(F&& f) const {
    for (const Piece& p : pieces_) {
      if (p.kept != nullptr) {
        p.kept->for_each(f);
      } else {
        for (const auto& m : p.read) f(m);
      }
    }
  }
  std::vector<model::Measurement> to_vector() const;

 private:
  friend StoreResult<SampleList> measurements_between_kept(Store& store, uint64_t from_ms, uint64_t to_ms,
                                                           SpanEnd end);
  struct Piece {
    const SampleHours::Hour* kept = nullptr;
    std::vector<model::Measurement> read;
  };
  std::vector<Piece> pieces_;
  size_t size_ = 0;
};

// The same samples as measurements_between, with the hours that end by
// `to_ms` taken from the decoded samples the store keeps (sample_hours.h)
// while their samples are unchanged, and kept for the next such read; with
// SpanEnd::fixed the hour `to_ms` falls in too, up to `to_ms`. For the
// reads that come back to one long span while only its end grows (an open
// session's detail) or not at all (an ended one's); the stretches read
// afresh come from the raw table alone when they hold no minute rows.
// Nothing as long as the span is copied: the kept hours are read in place.
StoreResult<SampleList> measurements_between_kept(Store& store, uint64_t from_ms, uint64_t to_ms,
                                                  SpanEnd end = SpanEnd::growing);

// The first time of a window of `window_ms` ending at `now_ms`; 0 when the
// window reaches back before the epoch.
uint64_t window_start(uint64_t now_ms, uint64_t window_ms);

// Width in ms of the averaging buckets for samples spanning earliest..latest:
// the spread (0 when negative) divided by `max_points` (> 0), plus 1, which
// keeps the number of buckets at or below `max_points`.
int64_t bucket_width(int64_t earliest, int64_t latest, uint32_t max_points);

// Thins `samples` by chunks of `chunk_size` (>= 1; the last chunk takes the
// rest): time of the chunk's middle sample (index n/2), mean latency of the
// samples with a reply (0 when none had one) and mean jitter in float, the
// highest loss (never below 0; NaN passed over).
std::vector<model::Measurement> downsample_measurements(const std::vector<model::Measurement>& samples,
                                                        size_t chunk_size);
// The same points from a list in pieces.
std::vector<model::Measurement> downsample_list(const SampleList& samples, size_t chunk_size);

}  // namespace zr::store
