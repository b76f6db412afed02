// Desktop notices over the freedesktop notification protocol
// (org.freedesktop.Notifications on the session bus). Every call is
// asynchronous: posting returns at once and the answer comes back through
// the event loop. Without a notification server (or without a session bus)
// a notice is dropped with one log line for the whole streak of failures;
// nothing is retried.
//
// The first post (or introduce()) asks the server for its capabilities;
// notices posted meanwhile wait for that answer, because a body sent to a
// server that reads markup must be escaped and to one that does not must
// not. A click on one of our notices (any action, "default" being the click
// on the body) emits activated(); other applications' notices are ignored.
// Main thread only.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <string>

#include "core/desktop/notifier.h"

class QDBusPendingCallWatcher;

namespace app::platform {

class DBusNotifier final : public QObject, public desktop::Notifier {
  Q_OBJECT

 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";
  // The freedesktop sound theme's name for a new message.
  static constexpr const char* kSoundName = "message-new-instant";
  // The icon the desktop entry names (installed into the icon theme) and
  // the entry itself, so the desktop shows the notices under the
  // application and lists it in its notification settings.
  static constexpr const char* kAppIcon = "korvanelle";
  static constexpr const char* kDesktopEntry = "Korvanelle";

  explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                        QObject* parent = nullptr);

  void post(const desktop::Notification& n) override;

  // Asks the server for its name, version and capabilities, once per run,
  // and logs the answer. Returns at once; nobody waits for it. Stands in for
  // a permission request: the protocol has none.
  void introduce();

 signals:
  void activated();

 private slots:
  void onActionInvoked(uint id, const QString& action);
  void onNotificationClosed(uint id, uint reason);

 private:
  struct Keyed {
    uint id = 0;              // the server's id of the key's notice, 0 for none
    bool inFlight = false;    // a Notify for the key awaits its answer
    std::optional<desktop::Notification> waiting;  // the newest notice behind it
  };

  void requestCapabilities();
  void onCapabilities(QDBusPendingCallWatcher* call);
  void send(const desktop::Notification& n);
  void onNotifyAnswer(QDBusPendingCallWatcher* call, const QString& key);
  void failed(const QString& what);
  void succeeded() { failing_ = false; }

  QDBusConnection bus_;
  std::optional<QStringList> capabilities_;
  bool capabilitiesAsked_ = false;
  std::deque<desktop::Notification> queued_;
  QHash<QString, Keyed> keyed_;
  QSet<uint> ours_;
  bool failing_ = false;
  bool introduced_ = false;
};

}  // namespace app::platform
