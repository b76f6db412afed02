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
// it ended in), and serves only a read of that same span. The hour the open
// session's span ends in, which the service appends to all the time, is
// kept up to its latest sample read and serves a later read of it as long
// as the hour took only appends since: that read adds the samples after it.
//
// Bounded by kMaxBytes: what does not fit is read afresh each time. Held in
// a Store memo, used under the store mutex; kept while the service idles,
// so that the next open of a session's detail, however much later, reads
// only what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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
    // For an hour kept up to its latest sample: where the hour stood then.
    std::optional<SampleVersions::Mark> mark;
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
  // Otherwise nothing, and what was kept for that hour is forgotten; so is
  // an hour kept by keep_growing, which serves only find_growing.
  const Hour* find(int64_t hour, const Span& span, const SampleVersions::Stamp& stamp);

  // Keeps [first, last): every sample of the hour starting at `hour` with a
  // time in `span`, oldest first, as read under `stamp`. Makes room by
  // forgetting hours this request did not use; keeps nothing when that is
  // not enough.
  void keep(int64_t hour, const Span& span, const SampleVersions::Stamp& stamp, const model::Measurement* first,
            const model::Measurement* last);

  // For a read from `from` to `to` that ends in the hour starting at `hour`
  // while samples are still appended to it. Keeps [first, last), every
  // sample of the hour from `from` on, read up to the latest time stored in
  // the hour then: the last sample's, where `versions` marks the hour.
  // Keeps nothing without such a mark, or when there is no room.
  void keep_growing(int64_t hour, int64_t from, const SampleVersions& versions, const model::Measurement* first,
                    const model::Measurement* last);
  // The samples kept by keep_growing for the same `from`, when the hour took
  // nothing but samples appended after them since and they end by `to`: the
  // caller reads the samples after growing_until() and passes them to
  // grow(). Valid as find() says. Otherwise nothing, and what was kept for
  // that hour is forgotten.
  const Hour* find_growing(int64_t hour, int64_t from, int64_t to, const SampleVersions& versions);
  static int64_t growing_until(const Hour& h) { return h.span.until; }
  // Adds [first, last), the samples of the hour found by find_growing read
  // after its last one, when there is room and `versions` marks the hour at
  // the new last one: true. False leaves the hour as it was; the caller
  // uses the samples on their own.
  bool grow(int64_t hour, const SampleVersions& versions, const model::Measurement* first,
            const model::Measurement* last);

  size_t bytes() const { return bytes_; }
  size_t kept_hours() const { return hours_.size(); }

 private:
  using Hours = std::map<int64_t, Hour>;
  static size_t cost(size_t samples) { return sizeof(Hours::value_type) + 64 + samples * sizeof(Hour::Sample); }
  void forget(Hours::iterator it);
  // Forgets hours this request did not use until `need` more bytes fit;
  // whether they do.
  bool make_room(size_t need);
  // Appends [first, last) to `h`: false, with `h` as it was, when a time is
  // outside [from, until] of the hour.
  static bool append(Hour& h, int64_t from, int64_t until, const model::Measurement* first,
                     const model::Measurement* last);

  Hours hours_;
  size_t bytes_ = 0;
  uint64_t request_ = 0;
};

}  // namespace zr::store
