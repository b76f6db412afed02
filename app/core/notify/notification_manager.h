// Decides whether an incident or recovery notice is shown, so a flapping
// connection does not flood the desktop: an incident notice at most every
// 120 s, a recovery notice at most every 30 s, and a recovery only after its
// incident was announced. Session recaps pass straight through.
//
// "Delivered" means handed to the notifier; whether the desktop then shows it
// is not observed. Time is the clock's steady time, so a wall-clock step
// neither silences notices nor lets a burst through. Main thread only.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/appmodel/types.h"
#include "core/desktop/notifier.h"
#include "core/live/clock.h"

namespace app::notify {

enum class AlertKind { incident, recovery };

// Least time between two notices of the kind: 120 s incident, 30 s recovery.
std::chrono::seconds cooldown(AlertKind kind);

class NotificationManager {
 public:
  // Both must outlive the manager.
  NotificationManager(const live::Clock& clock, desktop::Notifier& notifier);

  // An incident started (true) or ended (false); `verdict` is the body.
  void notify(bool started, const std::string& verdict, bool sound);
  // The recap of a finished session; no cooldown, no effect on the above.
  void notifySession(const SessionSummary& session, bool sound);

  // The current (or last) incident's notice was handed over and no recovery
  // followed yet.
  bool activeIncidentWasDelivered() const { return activeIncidentWasDelivered_; }

 private:
  std::optional<live::SteadyTime>& lastDelivered(AlertKind kind);

  const live::Clock& clock_;
  desktop::Notifier& notifier_;
  std::optional<live::SteadyTime> lastIncident_;
  std::optional<live::SteadyTime> lastRecovery_;
  bool activeIncidentWasDelivered_ = false;
};

}  // namespace app::notify
