// Open rows that nothing will continue. An open incident or session is live
// only while a service (or the application behind it) can still write its
// end; one that no one will ever close stays open for ever, is kept by every
// retention sweep, and counts in every later report as lasting until now.
// Start-up closes them once, after the newest open incident was restored.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "store/store.h"

namespace zr::store {

struct OrphanCounts {
  int64_t incidents = 0;
  int64_t sessions = 0;
};

struct OrphanKeep {
  // The incident the engine resumed; none when nothing was restored.
  std::optional<std::string> incident;
  // Start of the application that runs this service (epoch ms); none when
  // no application can be told. The newest open session stays open when it
  // began at or after this moment: that application reported it, still
  // runs, and continues it after the service restarted.
  std::optional<int64_t> application_since;
};

// Samples further apart than this belong to different stretches of
// monitoring: a running service stores one at least every probe interval
// (at most 10 s), and one that stalls is restarted by its application
// within a few minutes; a longer silence is a service that was not running
// (or was paused).
inline constexpr std::chrono::milliseconds kStretchGap{10 * 60 * 1000};

// Closes every open incident but `keep.incident` and every open session but
// the one `keep.application_since` keeps, each at its last known moment:
// the latest sample of the stretch of monitoring it began in or, for a
// session, its latest lag marker if later; else its start. Nothing after
// the start of the next incident (session) counts: a service never holds
// two incidents, nor two sessions, open at once. One transaction; the
// counts of rows closed.
StoreResult<OrphanCounts> close_orphans(Store& store, const OrphanKeep& keep);

}  // namespace zr::store
