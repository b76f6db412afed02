// The supervisor's relaunch rules and log lines, kept apart from the process
// handling so they can be checked without starting anything.
#pragma once

#include <string>

namespace app::supervisor {

// Delay before relaunching after `crashStreak` earlier relaunches:
// 0.5 s × 2^streak, at most 30 s.
double relaunchDelaySeconds(int crashStreak);

// The streak of relaunches since the last reset. A child that ran at least
// 20 s resets it, so a service that crashes rarely restarts quickly.
class RelaunchBackoff {
 public:
  static constexpr double kStableUptimeSeconds = 20.0;

  // The delay for the next relaunch; raises the streak.
  double next();
  // Called with a child's uptime when it exits.
  void noteExit(double uptimeSeconds);
  void reset() { streak_ = 0; }
  int streak() const { return streak_; }

 private:
  int streak_ = 0;
};

// The supervisor's messages, without the "[app] " prefix that its log adds.
std::string exitedMessage(int status, double uptimeSeconds);  // "daemon exited (status N) after %.0fs"
std::string restartingMessage(double delaySeconds);           // "restarting daemon in %.1fs"
inline constexpr const char* kRestartRequestedMessage = "restart requested — relaunching daemon";
inline constexpr const char* kLogPrefix = "[app] ";

}  // namespace app::supervisor
