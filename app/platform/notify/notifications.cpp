/*
 * Joins the engine's two notification slots to the manager, which posts through the D-Bus
 * notifier, and forwards clicks as requests to open the incidents.
 */
#include "platform/notify/notifications.h"

#include <QPointer>

#include "qt/live/engine_client.h"

namespace app::platform {

Notifications::Notifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), notifier_(bus), manager_(clock_, notifier_) {
  connect(&notifier_, &DBusNotifier::activated, this, &Notifications::openIncidentsRequested);
}

Notifications::~Notifications() = default;

void Notifications::configure(qt::EngineClient& engine) {
  // Becomes null when this object is destroyed, so the engine may outlive it.
  QPointer<Notifications> self(this);
  engine.notifyTransition = [self](bool started, const std::string& verdict, bool sound) {
    if (self) self->manager_.notify(started, verdict, sound);
  };
  engine.notifySessionRecap = [self](const SessionSummary& session, bool sound) {
    if (self) self->manager_.notifySession(session, sound);
  };
}

}  // namespace app::platform
