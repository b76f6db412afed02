// Decoded samples of hours, kept between requests.
//
// A session's detail reads every sample of the session for its median, its
// 95th percentile and its timeline; the open session's detail is asked for
// again and again while only its last hour changes. The hours before it are
// kept here, decoded, and stay valid while their samples do not change
// (SampleVersions), so a repeat request reads only the last hour from
// SQLite; an ended session's detail asked again reads none. An hour is kept
// from a first time on (the session's start, for the hour it starts in) to
// its end or to an earlier last time (an ended session's end, for the hour
// it ended in), and serves only a read of that same span.
//
// Bounded by kMaxBytes: what does not fit is read afresh each time. Held in
// a Store memo, used under the store mutex; kept while the service idles,
// so that the next open of a session's detail, however much later, reads
// only what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "model/measurement.h"
#include "store/sample_versions.h"

namespace zr::store {

class SampleHours {
 public:
  // Over four hours of samples at ten a second (16 bytes each): the
  // finished hours of a session of five.
  static constexpr size_t kMaxBytes = 2'560 * 1'024;

  // The part of an hour a read covers, both ends included: a read to the
  // hour's end ends at its last millisecond.
  struct Span {
    int64_t from = 0;
    int64_t until = 0;
    bool operator==(const Span&) const = default;
  };

  class Hour {
   public:
    // Calls `f(const model::Measurement&)` for each kept sample, oldest first.
    template <typename F>
    void for_each(F&& f) const {
      const auto base = static_cast<uint64_t>(start);
      for (const Sample& s : samples) f(model::Measurement{base + s.offset, s.latency_ms, s.jitter_ms, s.loss_pct});
    }
    size_t size() const { return samples.size(); }

   private:
    friend class SampleHours;
    // A sample as kept: its time within the hour; the values as decoded.
    struct Sample {
      uint32_t offset;
      float latency_ms, jitter_ms, loss_pct;
    };
    int64_t start = 0;
    Span span;
    SampleVersions::Stamp stamp;
    uint64_t used = 0;  // the request that last used it
    std::vector<Sample> samples;
  };

  // Starts a request: the hours it finds or keeps count as used by it until
  // the next call.
  void begin_request() { ++request_; }

  // The samples kept for `span` of the hour starting at `hour`, when they
  // were kept for that same span under `stamp`; valid until the next
  // begin_request() (keep() forgets only hours the request did not use) or
  // the memo goes.
  // Otherwise nothing, and what was kept for that hour is forgotten.
  const Hour* find(int64_t hour, const Span& span, const SampleVersions::Stamp& stamp);

  // Keeps [first, last): every sample of the hour starting at `hour` with a
  // time in `span`, oldest first, as read under `stamp`. Makes room by
  // forgetting hours this request did not use; keeps nothing when that is
  // not enough.
  void keep(int64_t hour, const Span& span, const SampleVersions::Stamp& stamp, const model::Measurement* first,
            const model::Measurement* last);

  size_t bytes() const { return bytes_; }
  size_t kept_hours() const { return hours_.size(); }

 private:
  using Hours = std::map<int64_t, Hour>;
  static size_t cost(size_t samples) { return sizeof(Hours::value_type) + 64 + samples * sizeof(Hour::Sample); }
  void forget(Hours::iterator it);

  Hours hours_;
  size_t bytes_ = 0;
  uint64_t request_ = 0;
};

}  // namespace zr::store
