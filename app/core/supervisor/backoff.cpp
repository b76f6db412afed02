/*
 * Holds the relaunch delay rule and the supervisor's log texts. The streak links the calls: next()
 * reads it before raising it, so the first wait after a reset is 0.5 s.
 */
#include "core/supervisor/backoff.h"

#include "core/logs/decimal_text.h"

namespace app::supervisor {

double relaunchDelaySeconds(int crashStreak) {
  constexpr double kMax = 30.0;
  double delay = 0.5;
  for (int i = 0; i < crashStreak && delay < kMax; ++i) delay *= 2;
  return delay < kMax ? delay : kMax;
}

double RelaunchBackoff::next() {
  double delay = relaunchDelaySeconds(streak_);
  // The limit prevents integer overflow and costs nothing, because the delay has been at its 30 s
  // cap since streak 6.
  if (streak_ < 1'000'000) ++streak_;
  return delay;
}

void RelaunchBackoff::noteExit(double uptimeSeconds) {
  if (uptimeSeconds >= kStableUptimeSeconds) streak_ = 0;
}

std::string exitedMessage(int status, double uptimeSeconds) {
  return "daemon exited (status " + std::to_string(status) + ") after " +
         logs::fixedDecimals(uptimeSeconds, 0) + "s";
}

std::string restartingMessage(double delaySeconds) {
  return "restarting daemon in " + logs::fixedDecimals(delaySeconds, 1) + "s";
}

}  // namespace app::supervisor
