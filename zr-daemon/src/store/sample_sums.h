// Sums of the stored samples, kept beside them: what the report and long
// charts add up instead of reading every sample.
//
// Table `sample_sums`: per ten-second chunk, one row for its raw samples of
// each network and one for its minute row, each holding the sums of its rows
// as sample_weight.h weighs them (SampleSums) and their first and last
// time. Table `sample_hour_sums`: the same added up by hour.
// Every write of samples keeps them in the same transaction: the sample batch
// sums again the chunks its samples change (theirs and their neighbours',
// whose weights they change), the retention sweep folds the sums of old
// chunks into minute rows and drops what it deletes, clearing the history
// empties them. So the sums always add up to the rows; a write of samples
// that bypasses these (another program, a test's own SQL) must call
// prepare_sample_sums() before they are read again.
//
// Additive tables: an earlier version of the service ignores them. A
// database it wrote, or wrote to since, is summed again when the store opens.
// Every function runs inside the caller's holding of the store mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"
#include "store/error.h"
#include "store/sample_weight.h"

namespace zr::store {

inline constexpr int64_t kChunkMs = 10'000;

// The start of the ten-second chunk that holds `ts`.
int64_t chunk_of(int64_t ts);

// Creates the tables when missing and, when their sums do not add up to
// the stored rows, sums every row again; one transaction. For the store's
// open.
StoreResult<void> prepare_sample_sums(Db& db);

// Sums again the rows of the chunks from `from` to before `to` (multiples of
// kChunkMs), minute rows included, and the hours they are in. Inside the
// caller's transaction.
StoreResult<void> resum_chunks(Db& db, int64_t from, int64_t to);

// After raw samples at `times` were inserted or deleted: sums again the
// chunks of those times and of the raw samples beside them, whose weights
// they change. Inside the caller's transaction.
StoreResult<void> resum_around(Db& db, const std::vector<int64_t>& times);

// What the sums of the chunks from chunk_of(from) to `to` hold. While it is
// the same, so are the rows of from..to and the time each stands for: any
// write of samples there sums their chunks again.
struct SpanFingerprint {
  int64_t rows = 0, samples = 0, weight_ms = 0, replied_ms = 0;
  double latency = 0, jitter = 0, loss = 0;
  int64_t first_ts = -1, last_ts = -1;
  bool operator==(const SpanFingerprint&) const = default;
};
StoreResult<SpanFingerprint> span_fingerprint(Db& db, int64_t from, int64_t to);

// After the minute rows before `cutoff` were deleted: drops their sums.
// Inside the caller's transaction.
StoreResult<void> forget_minute_sums_before(Db& db, int64_t cutoff);

// The rows with from <= ts <= to summed by group: (ts - origin) / width,
// and with `by_network` by where the row comes from and its network.
struct SumsGroup {
  int64_t group = 0;
  // 0: minute rows; 1: raw samples; 2: raw samples whose network does not
  // read. Always 1 without by_network.
  int source = 1;
  std::optional<std::string> net_name;
  std::optional<int32_t> net_kind;
  int64_t first_ts = 0;  // of the group's rows
  SampleSums sums;
};
// Groups by the hour from 0 take whole hours from the hour sums; otherwise
// whole chunks come from the chunk sums; the rows at the span's ends and in
// the chunks a group boundary cuts are read one by one. Groups in order of
// (group, source, name, kind); groups without rows are left out. `width`
// above 0.
StoreResult<std::vector<SumsGroup>> sums_by(Db& db, int64_t from, int64_t to, int64_t origin,
                                            int64_t width, bool by_network);

}  // namespace zr::store
