/*
 * Sends desktop notices as asynchronous D-Bus calls and turns the server's signals back into
 * activated(). A notice goes from post() straight to send() once the capabilities are known; until
 * then it sits in queued_, which the capabilities answer empties. A notice with a replaceKey also
 * passes through keyed_, which allows one outstanding Notify per key so that the next can name the
 * id the server returned. Returned ids collect in ours_, which filters the incoming signals. A
 * failed Notify forgets the capabilities, so the next post() asks again.
 */
#include "platform/notify/dbus_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "core/link/system_log.h"
#include "core/text/html_escape.h"
#include "util/debug_quote.h"

namespace app::platform {
namespace {

QString errorText(const QDBusError& e) { return e.name() + ": " + e.message(); }

// Whatever the server calls itself goes into the line quoted.
std::string quoted(const QString& s) { return zr::util::debug_quote(s.toStdString()); }

QDBusMessage call(const char* method) {
  return QDBusMessage::createMethodCall(DBusNotifier::kService, DBusNotifier::kPath,
                                        DBusNotifier::kInterface, QString::fromLatin1(method));
}

}  // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(bus) {
  if (!bus_.isConnected()) return;
  // These connections are resolved by string at run time, so the SLOT signatures must match both
  // the slots' declarations and the signals' D-Bus argument types.
  bus_.connect(kService, kPath, kInterface, "ActionInvoked", this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, "NotificationClosed", this,
               SLOT(onNotificationClosed(uint, uint)));
}

void DBusNotifier::post(const desktop::Notification& n) {
  if (!bus_.isConnected()) return failed("no session bus");
  // An empty list still counts as an answer; only a missing value holds the notice back.
  if (!capabilities_) {
    queued_.push_back(n);
    requestCapabilities();
    return;
  }
  send(n);
}

void DBusNotifier::introduce() {
  if (introduced_) return;
  // Set before the bus is checked, so a call made without a bus uses up the one attempt too.
  introduced_ = true;
  if (!bus_.isConnected()) return failed("no session bus");
  auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(call("GetServerInformation")), this);
  connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QString, QString, QString, QString> r = *w;
    if (r.isError()) return failed(errorText(r.error()));
    succeeded();
    // The reply's order is name, vendor, version, protocol version; the line puts the version
    // ahead of the vendor.
    link::systemLog("[Korvanelle] notification server: " + quoted(r.argumentAt<0>()) + " " +
                    quoted(r.argumentAt<2>()) + " (" + quoted(r.argumentAt<1>()) + "), protocol " +
                    quoted(r.argumentAt<3>()));
  });
  if (!capabilities_) requestCapabilities();
}

void DBusNotifier::requestCapabilities() {
  // Posts that arrive while the question is open share its one answer.
  if (capabilitiesAsked_) return;
  capabilitiesAsked_ = true;
  auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(call("GetCapabilities")), this);
  connect(w, &QDBusPendingCallWatcher::finished, this, &DBusNotifier::onCapabilities);
}

void DBusNotifier::onCapabilities(QDBusPendingCallWatcher* w) {
  w->deleteLater();
  capabilitiesAsked_ = false;
  QDBusPendingReply<QStringList> r = *w;
  if (r.isError()) {
    // The notices that waited are dropped; the next one asks again, once.
    queued_.clear();
    return failed(errorText(r.error()));
  }
  succeeded();
  // Must be stored before the queue is drained, because send() reads it to decide on escaping.
  capabilities_ = r.value();
  while (!queued_.empty()) {
    desktop::Notification n = std::move(queued_.front());
    queued_.pop_front();
    send(n);
  }
}

void DBusNotifier::send(const desktop::Notification& n) {
  const QString key = QString::fromStdString(n.replaceKey);
  uint replaces = 0;
  if (!key.isEmpty()) {
    Keyed& k = keyed_[key];
    if (k.inFlight) {
      // The server's id for the key is not known yet: the newest notice
      // waits and replaces the one in flight once it is.
      k.waiting = n;
      return;
    }
    // Claims the key until onNotifyAnswer() releases it. Example: A is sent with replaces 0, then
    // B and C arrive and C overwrites B in waiting; when the answer is id 7, C goes out with
    // replaces 7 and B is never shown.
    k.inFlight = true;
    replaces = k.id;
  }

  // Verdicts and headlines are plain text; a server that reads markup in
  // the body gets it escaped.
  const QString body = capabilities_ && capabilities_->contains("body-markup")
                           ? QString::fromStdString(text::escapeHtml(n.body))
                           : QString::fromStdString(n.body);
  QVariantMap hints;
  hints.insert("desktop-entry", QString::fromLatin1(kDesktopEntry));
  if (n.sound) hints.insert("sound-name", QString::fromLatin1(kSoundName));
  else hints.insert("suppress-sound", true);
  if (!n.thread.empty()) hints.insert("x-korvanelle-thread", QString::fromStdString(n.thread));

  QDBusMessage m = call("Notify");
  // Order and types are fixed by the protocol: the id must go out as an unsigned integer, with 0
  // meaning a new notice. Actions are pairs of key and label, and -1 leaves the expiry to the
  // server.
  m << QStringLiteral("Korvanelle") << replaces << QString::fromLatin1(kAppIcon)
    << QString::fromStdString(n.title)
    << body << QStringList{"default", "Open"} << hints << -1;
  auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(m), this);
  connect(w, &QDBusPendingCallWatcher::finished, this,
          [this, key](QDBusPendingCallWatcher* w) { onNotifyAnswer(w, key); });
}

void DBusNotifier::onNotifyAnswer(QDBusPendingCallWatcher* w, const QString& key) {
  w->deleteLater();
  QDBusPendingReply<uint> r = *w;
  Keyed* k = key.isEmpty() ? nullptr : &keyed_[key];
  // Released before the error check; otherwise one failed call would leave later notices of this
  // key waiting forever.
  if (k) k->inFlight = false;
  if (r.isError()) {
    // The server may be gone or another one may take its place: ask for
    // capabilities again with the next notice.
    capabilities_.reset();
    if (k) k->waiting.reset();
    return failed(errorText(r.error()));
  }
  succeeded();
  const uint id = r.value();
  ours_.insert(id);
  if (!k) return;
  k->id = id;
  if (k->waiting) {
    // Moved out and cleared first, since send() looks up the same entry again and the next answer
    // must not find this notice still waiting.
    desktop::Notification next = std::move(*k->waiting);
    k->waiting.reset();
    send(next);
  }
}

void DBusNotifier::onActionInvoked(uint id, const QString&) {
  // The server's signals also reach this client for other applications' notices, so the id
  // decides.
  if (ours_.contains(id)) emit activated();
}

void DBusNotifier::onNotificationClosed(uint id, uint) {
  if (!ours_.remove(id)) return;
  // A later notice of the same key starts afresh instead of naming a gone id.
  for (auto it = keyed_.begin(); it != keyed_.end();) {
    if (it->id == id) it->id = 0;
    // An entry in flight stays even without an id, because its pending answer will fill in the new
    // id and send what waits.
    if (it->id == 0 && !it->inFlight) it = keyed_.erase(it);
    else ++it;
  }
}

void DBusNotifier::failed(const QString& what) {
  // Only the first failure of a streak is logged; succeeded() rearms the message.
  if (failing_) return;
  failing_ = true;
  link::systemLog(("[Korvanelle] notifications unavailable: " + what).toStdString());
}

}  // namespace app::platform
