// Sums of the raw samples in fixed chunks of time, kept between requests.
//
// A long window of recent samples is averaged in buckets whose edges move
// with every request, so no bucket can be kept; the chunks can: they are
// aligned to the epoch, and an hour's chunks stay valid while that hour's
// samples do not change (SampleVersions). A bucket is then the sum of the
// whole chunks inside it plus the few rows at its edges.
//
// An hour's chunks are read in one pass of per-chunk statements over the
// covering (ts, values) index, each summing its rows in time order with
// TOTAL, COUNT and MIN as the bucket statements do. Held in a Store memo,
// used under the store mutex.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "store/error.h"
#include "store/sample_versions.h"

namespace zr::store {

class Db;

class RawChunks {
 public:
  static constexpr int64_t kChunkMs = 10'000;
  static constexpr int64_t kChunksPerHour = SampleVersions::kHourMs / kChunkMs;

  // One chunk's rows: COUNT(*), MIN(ts) and the TOTALs of the three values;
  // the latency's over the rows with a reply only, `replied` of them.
  struct Chunk {
    double latency = 0, jitter = 0, loss = 0;
    uint32_t count = 0;
    uint32_t replied = 0;
    uint32_t first_offset = 0;  // MIN(ts) minus the chunk's start
    // A chunk whose rows do not add up here (a time stored as anything but
    // an integer, a count beyond 32 bits): its buckets are read directly.
    bool readable() const { return count != kUnreadable; }
    static constexpr uint32_t kUnreadable = UINT32_MAX;
  };

  // Forgets the hours whose samples changed since they were read, but for
  // appends after the latest sample read; call once at the start of each
  // request.
  void begin_request(const SampleVersions& versions);

  // Calls `f(chunk_start, const Chunk&)` for each chunk with rows among the
  // chunks from `from` to `to` (multiples of kChunkMs, from <= to), in time
  // order, reading the hours not kept. A failing read is returned.
  template <typename F>
  StoreResult<void> for_each(Db& db, const SampleVersions& versions, int64_t from, int64_t to, F&& f) {
    for (int64_t hour = SampleVersions::hour_of(from); hour < to; hour += SampleVersions::kHourMs) {
      auto kept = hour_chunks(db, versions, hour);
      if (!kept.ok()) return util::err(kept.error());
      const std::vector<Chunk>& chunks = **kept;
      if (chunks.empty()) continue;
      const int64_t first = std::max(from, hour), last = std::min(to, hour + SampleVersions::kHourMs);
      for (int64_t at = first; at < last; at += kChunkMs) {
        const Chunk& c = chunks[static_cast<size_t>((at - hour) / kChunkMs)];
        if (c.count != 0) f(at, c);
      }
    }
    return {};
  }

  // Reads again, now, every kept hour whose samples changed other than by
  // appends to it, and forgets those left without rows: for a writer that
  // changes old hours while nobody waits (the retention sweep folds part of
  // the oldest raw hour into minute averages every five minutes), so that
  // the next request does not pay for it. A failing read forgets the hour
  // and is returned. When every hour counts as changed, all are forgotten
  // instead.
  StoreResult<void> reread_changed(Db& db, const SampleVersions& versions);

  // Drops the hours this request did not use: those without rows always,
  // the others once more than `max_hours` hours with rows are kept. Call at
  // the end of each request.
  void end_request(size_t max_hours);

  size_t kept_hours() const { return hours_.size(); }

 private:
  struct Hour {
    SampleVersions::Stamp stamp;
    uint64_t used = 0;          // the request that last used it
    std::vector<Chunk> chunks;  // kChunksPerHour, or none for an hour without rows
    // Where the hour stood when read: while it takes only appends after it,
    // only the chunks from its latest sample's on are read again.
    std::optional<SampleVersions::Mark> mark;
  };

  StoreResult<const std::vector<Chunk>*> hour_chunks(Db& db, const SampleVersions& versions, int64_t hour);
  // Whether the hour has raw samples, and the time of its latest when that
  // is an integer of the hour.
  struct Latest {
    bool rows = false;
    std::optional<int64_t> time;
  };
  static StoreResult<Latest> latest_in(Db& db, int64_t hour);
  // Reads chunks first..last of `kept` afresh.
  static StoreResult<void> read_chunks(Db& db, int64_t hour, int64_t first, int64_t last, Hour& kept);

  std::map<int64_t, Hour> hours_;
  uint64_t request_ = 0;
};

}  // namespace zr::store
