// The application's notifications, assembled: the cooldown rules
// (notify::NotificationManager) posting through the desktop's notification
// server (DBusNotifier). Start-up creates one, hands its two operations to
// the live model with configure(), and connects openIncidentsRequested() to
// whatever opens the Incidents window.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <memory>

#include "core/live/clock.h"
#include "core/notify/notification_manager.h"
#include "platform/notify/dbus_notifier.h"

namespace app::qt {
class EngineClient;
}

namespace app::platform {

class Notifications final : public QObject {
  Q_OBJECT

 public:
  explicit Notifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                         QObject* parent = nullptr);
  ~Notifications() override;

  // Fills the model's notifyTransition and notifySessionRecap slots; they
  // hold this object weakly and do nothing once it is gone.
  void configure(qt::EngineClient& engine);

  // Onboarding's "Enable": asks the notification server about itself once
  // and returns at once (the desktop has no permission to ask for).
  void requestPermission() { notifier_.introduce(); }

  notify::NotificationManager& manager() { return manager_; }

 signals:
  // The user clicked one of our notices.
  void openIncidentsRequested();

 private:
  live::SystemClock clock_;
  DBusNotifier notifier_;
  notify::NotificationManager manager_;
};

}  // namespace app::platform
