/*
 * Computes the wait before a daemon relaunch and formats the matching log lines. A child's exit
 * has to reach noteExit() before next() is called, or a long run does not shorten the wait that
 * follows it.
 */
#include "supervisor/backoff.h"

#include <cstdio>

namespace app::supervisor {

double relaunchDelaySeconds(int crashStreak) {
  constexpr double kMax = 30.0;
  double delay = 0.5;
  // Stopping at the cap keeps a huge streak from looping on: streak 6 reaches 32, which is
  // returned as 30.
  for (int i = 0; i < crashStreak && delay < kMax; ++i) delay *= 2;
  return delay < kMax ? delay : kMax;
}

double RelaunchBackoff::next() {
  double delay = relaunchDelaySeconds(streak_);
  if (streak_ < 1'000'000) ++streak_;
  return delay;
}

void RelaunchBackoff::noteExit(double uptimeSeconds) {
  if (uptimeSeconds >= kStableUptimeSeconds) streak_ = 0;
}

std::string exitedMessage(int status, double uptimeSeconds) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "daemon exited (status %d) after %.0fs", status, uptimeSeconds);
  return buf;
}

std::string restartingMessage(double delaySeconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "restarting daemon in %.1fs", delaySeconds);
  return buf;
}

}  // namespace app::supervisor
