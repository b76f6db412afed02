#include "core/notify/notification_manager.h"

#include "core/notify/notices.h"

namespace app::notify {

std::chrono::seconds cooldown(AlertKind kind) {
  return kind == AlertKind::incident ? std::chrono::seconds(120) : std::chrono::seconds(30);
}

NotificationManager::NotificationManager(const live::Clock& clock, desktop::Notifier& notifier)
    : clock_(clock), notifier_(notifier) {}

std::optional<live::SteadyTime>& NotificationManager::lastDelivered(AlertKind kind) {
  return kind == AlertKind::incident ? lastIncident_ : lastRecovery_;
}

void NotificationManager::notify(bool started, const std::string& verdict, bool sound) {
  const AlertKind kind = started ? AlertKind::incident : AlertKind::recovery;
  // A recovery is news only to someone who was told about the incident.
  if (kind == AlertKind::recovery && !activeIncidentWasDelivered_) return;

  const live::SteadyTime now = clock_.steadyNow();
  auto& last = lastDelivered(kind);
  if (last && now - *last < cooldown(kind)) {
    // A suppressed recovery still ends the incident: the next recovery
    // belongs to a later, announced incident.
    if (kind == AlertKind::recovery) activeIncidentWasDelivered_ = false;
    return;
  }

  notifier_.post(transitionNotice(started, verdict, sound));
  last = now;
  activeIncidentWasDelivered_ = started;
}

void NotificationManager::notifySession(const SessionSummary& session, bool sound) {
  notifier_.post(recapNotice(session, sound));
}

}  // namespace app::notify
