// A notification server for tests: owns org.freedesktop.Notifications on a
// bus, records every Notify with its arguments, and emits ActionInvoked and
// NotificationClosed when the test says so. Ids count from 1.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace app::platform::testing {

struct NotifyCall {
  QString appName;
  uint replacesId = 0;
  QString appIcon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int expireTimeout = 0;
  uint id = 0;  // what the server answered
};

class FakeNotificationServer final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit FakeNotificationServer(QObject* parent = nullptr);
  // Registers the object and takes the name; false when either fails.
  bool attach(QDBusConnection bus);

  std::vector<NotifyCall> calls;
  QStringList capabilities{"actions", "body", "body-markup", "sound"};
  // Called after each recorded Notify (the tool prints it).
  std::function<void(const NotifyCall&)> onNotify;

  // Emits ActionInvoked(id, action) on the bus.
  void invoke(uint id, const QString& action = "default") { emit ActionInvoked(id, action); }

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int expireTimeout);
  QStringList GetCapabilities() { return capabilities; }
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
  void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

 signals:
  void ActionInvoked(uint id, const QString& actionKey);
  void NotificationClosed(uint id, uint reason);

 private:
  uint nextId_ = 1;
};

// A private D-Bus bus for one test: its own dbus-daemon, with no service
// activation (an installed notification daemon must not start by itself).
// Stopped when destroyed.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon could not be started (or is not installed).
  const QString& address() const { return address_; }
  // A new connection to the bus under `name` (unique per process).
  QDBusConnection connect(const QString& name) const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString address_;
};

}  // namespace app::platform::testing
