// The retention sweep: the one place where old history leaves the database.
// Raw samples older than the raw window (at most 24 h) are folded into
// 1-minute averages; everything that started before the retention window is
// deleted, except incidents and sessions that are still open (and the open
// sessions' lag markers): a game longer than the window must not lose itself
// mid-session. All of it is one immediate transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "store/error.h"
#include "store/store.h"

namespace zr::store {

struct RetentionBounds {
  uint64_t rollup_before = 0;  // raw samples before it are rolled up (whole minute)
  uint64_t cutoff = 0;         // closed records that started before it are deleted
};

// rollup_before = now - min(retention, 24 h), floored at 0, rounded down to
// a whole minute; cutoff = now - retention, floored at 0.
RetentionBounds retention_bounds(uint64_t now_ms, uint64_t retention_ms);

// One sweep at `now_ms`. The caller holds the store mutex. Afterwards the
// connection's page cache is given back (Store::release_memory), whether the
// sweep succeeded or not, unless `give_back` is false (the caller gives it
// back later).
StoreResult<void> sweep_retention(Store& store, uint64_t retention_ms, uint64_t now_ms, bool give_back = true);

// The same at the current wall-clock time.
StoreResult<void> sweep_retention(Store& store, uint64_t retention_ms);

// The sweep reads old pages that nothing else reads, so it is often the
// first to find a damaged file; failing that way at every sweep, pruning
// would stop for good while the file grew. So when the sweep fails because
// the file is damaged, the store is replaced as at start-up
// (Store::replace_damaged: moved aside, fresh, configuration kept) and one
// line says so: "[zr-daemon] retention sweep error: {error} — moved the
// damaged database aside to {aside} and continued with a fresh one". Any
// other failure, or a replacement that fails, is returned as the error.
StoreResult<void> sweep_or_replace_damaged(Store& store, uint64_t retention_ms,
                                           const std::function<void(const std::string&)>& log,
                                           bool give_back = true);

}  // namespace zr::store
