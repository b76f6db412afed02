#include "store/raw_chunks.h"

#include <iterator>

#include "store/db.h"

namespace zr::store {

namespace {

// Whether the hour [?1, ?2) has a raw row: one index probe, so hours
// without raw samples (the minute-averaged past) cost nothing to keep.
constexpr const char* kAnyRowSql = "SELECT 1 FROM measurements WHERE ts >= ?1 AND ts < ?2 LIMIT 1";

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

}  // namespace

void RawChunks::begin_request(const SampleVersions& versions) {
  ++request_;
  std::erase_if(hours_, [&](const auto& e) { return e.second.stamp != versions.stamp(e.first); });
}

void RawChunks::end_request(size_t max_hours) {
  size_t with_rows = 0;
  for (const auto& [hour, kept] : hours_) with_rows += kept.chunks.empty() ? 0 : 1;
  std::erase_if(hours_, [&](const auto& e) {
    return e.second.used != request_ && (e.second.chunks.empty() || with_rows > max_hours);
  });
}

StoreResult<const std::vector<RawChunks::Chunk>*> RawChunks::hour_chunks(Db& db, const SampleVersions& versions,
                                                                         int64_t hour) {
  const SampleVersions::Stamp stamp = versions.stamp(hour);
  if (auto kept = hours_.find(hour); kept != hours_.end() && kept->second.stamp == stamp) {
    kept->second.used = request_;
    return &kept->second.chunks;
  }
  Hour fresh{stamp, request_, {}};

  auto any = db.prepare(kAnyRowSql);
  if (!any.ok()) return util::err(any.error());
  any->bind_int(1, hour).bind_int(2, hour + SampleVersions::kHourMs);
  if (any->bind_error()) return util::err(*any->bind_error());
  auto found = any->step();
  if (!found.ok()) return util::err(found.error());

  if (*found) {
    auto chunk = db.prepare(kChunkSql);
    if (!chunk.ok()) return util::err(chunk.error());
    fresh.chunks.resize(kChunksPerHour);
    for (int64_t i = 0; i < kChunksPerHour; ++i) {
      const int64_t start = hour + i * kChunkMs;
      chunk->reset();
      chunk->bind_int(1, start).bind_int(2, start + kChunkMs);
      if (chunk->bind_error()) return util::err(*chunk->bind_error());
      auto row = chunk->step();
      if (!row.ok()) return util::err(row.error());
      if (*row) fresh.chunks[static_cast<size_t>(i)] = read_chunk(*chunk, start);
    }
  }
  auto& slot = hours_[hour];
  slot = std::move(fresh);
  return &slot.chunks;
}

}  // namespace zr::store
