// The retention sweep: the one place where old history leaves the database.
// Raw samples older than the raw window (at most 24 h) are folded into
// 1-minute averages; minute rows before the cutoff are deleted, and so are
// the incidents and sessions that ended before it (with the sessions' lag
// markers). An incident or session that overlaps the kept window stays
// whole, and an open one always stays: a report over the window must not
// miss its time, and a game longer than the window must not lose itself
// mid-session. Rows stamped after the cutoff stay whatever their time, so
// rows from before a clock was set back stay until they are due. All of it
// is one immediate transaction, sample sums included (sample_sums.h).
#pragma once

#include <cstdint>

#include "store/error.h"
#include "store/store.h"

namespace zr::store {

struct RetentionBounds {
  uint64_t rollup_before = 0;  // raw samples before it are rolled up (whole minute)
  uint64_t cutoff = 0;         // what ended before it is deleted
};

// The window starts at `cutoff_ms` and lasts `retention_ms`; its last
// min(retention, 24 h), rounded down to a whole minute, stay raw:
// rollup_before = cutoff + retention - min(retention, 24 h), rounded down.
RetentionBounds retention_bounds(uint64_t cutoff_ms, uint64_t retention_ms);

// One sweep with the cutoff its caller computed (epoch ms). The caller
// holds the store mutex. Afterwards the connection's page cache is given
// back (Store::release_memory), whether the sweep succeeded or not, unless
// `give_back` is false (the caller gives it back later).
StoreResult<void> sweep_retention(Store& store, uint64_t cutoff_ms, uint64_t retention_ms,
                                  bool give_back = true);

// The same with the cutoff `retention_ms` before the wall clock.
StoreResult<void> sweep_retention(Store& store, uint64_t retention_ms);

}  // namespace zr::store
