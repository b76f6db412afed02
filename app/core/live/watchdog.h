// Notices a service that stays connected but stops publishing. Every status
// or measurement resets a stall clock; a check every 2 s compares it with two
// limits derived from the probe interval: past the shorter the link is shown
// stale, past the longer the service is restarted, at most once per limit.
// Nothing is judged while monitoring is paused. Times are steady-clock times.
// While statuses flow no check can decide anything before the shorter limit
// is reached: quietFor() says how long the checks may skip.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/live/clock.h"

namespace app::live {

inline constexpr std::chrono::seconds kWatchdogPeriod{2};

// max(8 s, 4 probe intervals) and max(30 s, 12 probe intervals), of the
// interval in force: the mirrored value within the service's range
// (100..10,000 ms; 0 and what is not a number: 200).
std::chrono::duration<double> staleAfter(double pingIntervalMs);
std::chrono::duration<double> restartAfter(double pingIntervalMs);

class Watchdog {
 public:
  struct Check {
    bool restart = false;     // call the restart slot
    bool markStale = false;   // show a connected link as reconnecting
    std::string line;         // the log line, empty for none
  };
  struct Tick {
    bool reconnect = false;   // show the link as connected again
    std::string line;
  };

  // Resets the state and starts the clock.
  void start(SteadyTime now);
  bool started() const { return lastTickAt_.has_value(); }

  // A status or measurement arrived.
  Tick noteTick(SteadyTime now, bool linkConnected);

  // Pause and resume: the time before does not count after it.
  void refreshStallClock(SteadyTime now);

  // One periodic check.
  Check check(SteadyTime now, double pingIntervalMs, bool paused, bool linkConnected);

  // How long from `now` no check can decide anything: until the stale limit
  // of the last tick while none has been missed, the stale limit while
  // paused (resuming restarts the clock), zero once a stall has begun (every
  // period is checked then). Zero before start().
  std::chrono::duration<double> quietFor(SteadyTime now, double pingIntervalMs, bool paused) const;

  bool staleFlagged() const { return staleFlagged_; }

 private:
  std::optional<SteadyTime> lastTickAt_;
  std::optional<SteadyTime> restartRequestedAt_;
  bool staleFlagged_ = false;
};

}  // namespace app::live
