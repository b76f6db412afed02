#include "store/raw_chunks.h"

#include <iterator>
#include <utility>

#include "store/db.h"

namespace zr::store {

namespace {

// One chunk [?1, ?2): as the raw half of a bucket statement sums it.
constexpr const char* kChunkSql =
    "SELECT MIN(ts), TOTAL(latency_ms), TOTAL(jitter_ms), TOTAL(loss_pct), "
    "COUNT(*), COUNT(CASE WHEN latency_ms > 0 THEN 1 END) FROM measurements WHERE ts >= ?1 AND ts < ?2";

// Reads the chunk row of kChunkSql starting at `start`.
RawChunks::Chunk read_chunk(const Stmt& s, int64_t start) {
  RawChunks::Chunk c;
  auto count = s.get_i64(4);
  if (!count.ok() || *count <= 0) return c;
  c.count = RawChunks::Chunk::kUnreadable;
  auto first = s.get_i64(0);
  auto latency = s.get_f64(1), jitter = s.get_f64(2), loss = s.get_f64(3);
  auto replied = s.get_i64(5);
  if (*count >= RawChunks::Chunk::kUnreadable || !first.ok() || *first < start ||
      *first >= start + RawChunks::kChunkMs || !latency.ok() || !jitter.ok() || !loss.ok() || !replied.ok() ||
      *replied < 0 || *replied > *count) {
    return c;
  }
  c.count = static_cast<uint32_t>(*count);
  c.replied = static_cast<uint32_t>(*replied);
  c.first_offset = static_cast<uint32_t>(*first - start);
  c.latency = *latency;
  c.jitter = *jitter;
  c.loss = *loss;
  return c;
}

// The latest raw sample of the hour [?1, ?2), or NULL: one index probe, so
// hours without raw samples (the minute-averaged past) cost nothing to keep.
constexpr const char* kLatestSql = "SELECT MAX(ts) FROM measurements WHERE ts >= ?1 AND ts < ?2";

}  // namespace

void RawChunks::begin_request(const SampleVersions& versions) {
  ++request_;
  std::erase_if(hours_, [&](const auto& e) {
    const Hour& h = e.second;
    return h.stamp != versions.stamp(e.first) && !(h.mark && versions.only_appended_since(e.first, *h.mark));
  });
}

void RawChunks::end_request(size_t max_hours) {
  size_t with_rows = 0;
  for (const auto& [hour, kept] : hours_) with_rows += kept.chunks.empty() ? 0 : 1;
  std::erase_if(hours_, [&](const auto& e) {
    return e.second.used != request_ && (e.second.chunks.empty() || with_rows > max_hours);
  });
}

StoreResult<void> RawChunks::reread_changed(Db& db, const SampleVersions& versions) {
  std::vector<std::pair<int64_t, uint64_t>> changed;  // hour, the request that last used it
  for (auto it = hours_.begin(); it != hours_.end();) {
    const auto& [hour, h] = *it;
    const SampleVersions::Stamp now = versions.stamp(hour);
    if (h.stamp.all != now.all) {
      // Every hour counts as changed (another connection wrote, an update):
      // reading them all again is the next request's business, if any.
      it = hours_.erase(it);
      continue;
    }
    if (h.stamp != now && !(h.mark && versions.only_appended_since(hour, *h.mark))) changed.emplace_back(hour, h.used);
    ++it;
  }
  for (const auto& [hour, used] : changed) {
    hours_.erase(hour);
    auto read = hour_chunks(db, versions, hour);
    if (!read.ok()) return util::err(read.error());
    if ((*read)->empty()) {
      hours_.erase(hour);
    } else {
      hours_[hour].used = used;  // read for nobody: it keeps its place among the hours to drop
    }
  }
  return {};
}

StoreResult<const std::vector<RawChunks::Chunk>*> RawChunks::hour_chunks(Db& db, const SampleVersions& versions,
                                                                         int64_t hour) {
  const SampleVersions::Stamp stamp = versions.stamp(hour);
  if (auto kept = hours_.find(hour); kept != hours_.end()) {
    Hour& h = kept->second;
    h.used = request_;
    if (h.stamp == stamp) return &h.chunks;
    // Only appends since (begin_request forgot it otherwise): the chunk of
    // the latest sample read may have grown, and those up to the new
    // latest; the ones after it were empty and still are.
    if (h.mark && versions.only_appended_since(hour, *h.mark) && !h.chunks.empty()) {
      auto latest = latest_in(db, hour);
      if (!latest.ok()) return util::err(latest.error());
      if (latest->time) {
        if (auto read = read_chunks(db, hour, (h.mark->until - hour) / kChunkMs, (*latest->time - hour) / kChunkMs, h);
            !read.ok())
          return util::err(read.error());
        h.mark = versions.mark(hour, *latest->time);
        h.stamp = stamp;
        return &h.chunks;
      }
    }
  }
  Hour fresh{stamp, request_, {}, std::nullopt};
  auto latest = latest_in(db, hour);
  if (!latest.ok()) return util::err(latest.error());
  if (latest->rows) {
    fresh.chunks.resize(kChunksPerHour);
    if (auto read = read_chunks(db, hour, 0, kChunksPerHour - 1, fresh); !read.ok()) return util::err(read.error());
    if (latest->time) fresh.mark = versions.mark(hour, *latest->time);
  }
  auto& slot = hours_[hour];
  slot = std::move(fresh);
  return &slot.chunks;
}

StoreResult<RawChunks::Latest> RawChunks::latest_in(Db& db, int64_t hour) {
  auto latest = db.prepare(kLatestSql);
  if (!latest.ok()) return util::err(latest.error());
  latest->bind_int(1, hour).bind_int(2, hour + SampleVersions::kHourMs);
  if (latest->bind_error()) return util::err(*latest->bind_error());
  auto row = latest->step();
  if (!row.ok()) return util::err(row.error());
  Latest out;
  if (!*row || latest->is_null(0)) return out;
  out.rows = true;
  // A time stored as anything but an integer of the hour places no mark:
  // the hour is read whole each time it changes.
  if (auto ts = latest->get_i64(0); ts.ok() && *ts >= hour && *ts < hour + SampleVersions::kHourMs) out.time = *ts;
  return out;
}

StoreResult<void> RawChunks::read_chunks(Db& db, int64_t hour, int64_t first, int64_t last, Hour& kept) {
  auto chunk = db.prepare(kChunkSql);
  if (!chunk.ok()) return util::err(chunk.error());
  for (int64_t i = first; i <= last; ++i) {
    const int64_t start = hour + i * kChunkMs;
    chunk->reset();
    chunk->bind_int(1, start).bind_int(2, start + kChunkMs);
    if (chunk->bind_error()) return util::err(*chunk->bind_error());
    auto row = chunk->step();
    if (!row.ok()) return util::err(row.error());
    kept.chunks[static_cast<size_t>(i)] = *row ? read_chunk(*chunk, start) : Chunk{};
  }
  return {};
}

}  // namespace zr::store
