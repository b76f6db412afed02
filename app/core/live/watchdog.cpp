/*
 * Measures the silence since the last tick against two limits and returns what to do, leaving the
 * action to the caller. noteTick and refreshStallClock move the tick time that check and quietFor
 * read. The stale flag and the time of the last restart request keep check from repeating itself
 * on every call, and a tick clears both.
 */
#include "core/live/watchdog.h"

#include <algorithm>

#include "util/settings_range.h"

namespace app::live {

using Seconds = std::chrono::duration<double>;

namespace {

// The interval the service probes at, whatever the mirror holds: a value
// out of range must not stretch the limits past what the service does.
double inForceSeconds(double pingIntervalMs) {
  return ::zr::util::settings::probe_interval_ms(pingIntervalMs) / 1000.0;
}

}  // namespace

Seconds staleAfter(double pingIntervalMs) {
  // The floor holds up to an interval of 2,000 ms; 5,000 ms gives 20 s.
  return Seconds(std::max(8.0, inForceSeconds(pingIntervalMs) * 4));
}

Seconds restartAfter(double pingIntervalMs) {
  return Seconds(std::max(30.0, inForceSeconds(pingIntervalMs) * 12));
}

void Watchdog::start(SteadyTime now) {
  lastTickAt_ = now;
  staleFlagged_ = false;
  restartRequestedAt_.reset();
}

Watchdog::Tick Watchdog::noteTick(SteadyTime now, bool linkConnected) {
  lastTickAt_ = now;
  restartRequestedAt_.reset();
  Tick tick;
  if (staleFlagged_) {
    // Cleared even when the link is already back, or the next stall would not be marked.
    staleFlagged_ = false;
    if (!linkConnected) {
      tick.reconnect = true;
      tick.line = "[watchdog] ticks resumed — connected";
    }
  }
  return tick;
}

void Watchdog::refreshStallClock(SteadyTime now) {
  // Before the start this does nothing, so a pause cannot set the clock going.
  if (lastTickAt_) lastTickAt_ = now;
}

Watchdog::Check Watchdog::check(SteadyTime now, double pingIntervalMs, bool paused,
                                bool linkConnected) {
  Check out;
  if (!lastTickAt_ || paused) return out;
  const Seconds elapsed = now - *lastTickAt_;
  const auto wholeSeconds = std::to_string(static_cast<long long>(elapsed.count()));
  const Seconds restartLimit = restartAfter(pingIntervalMs);

  // Comes before the stale test and returns: a first check at 31 s restarts, and the next one
  // marks stale.
  if (elapsed >= restartLimit) {
    const bool recent =
        restartRequestedAt_ && Seconds(now - *restartRequestedAt_) < restartLimit;
    if (!recent) {
      // The tick time stays put, so with a 30 s limit requests follow at 30 s and 60 s of silence.
      restartRequestedAt_ = now;
      out.restart = true;
      out.line = "[watchdog] no ticks for " + wholeSeconds + "s — restarting engine";
      return out;
    }
  }
  if (elapsed >= staleAfter(pingIntervalMs) && !staleFlagged_) {
    staleFlagged_ = true;
    if (linkConnected) {
      out.markStale = true;
      out.line = "[watchdog] no ticks for " + wholeSeconds + "s — marking stale";
    }
  }
  return out;
}

Seconds Watchdog::quietFor(SteadyTime now, double pingIntervalMs, bool paused) const {
  if (!lastTickAt_) return Seconds(0);
  const Seconds limit = staleAfter(pingIntervalMs);
  if (paused) return limit;
  const Seconds elapsed = now - *lastTickAt_;
  if (staleFlagged_ || elapsed >= limit) return Seconds(0);
  return limit - elapsed;
}

}  // namespace app::live
