/*
 * Gives tests a notification server they can drive by hand and a separate bus to run it on.
 * PrivateBus starts a dbus-daemon and keeps the address it prints; the server and the client under
 * test each connect through that address. attach() then makes the server reachable, and Notify
 * records what arrives.
 */
#include "platform/notify/testing/fake_notification_server.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QFile>
#include <QStandardPaths>

namespace app::platform::testing {

FakeNotificationServer::FakeNotificationServer(QObject* parent) : QObject(parent) {}

bool FakeNotificationServer::attach(QDBusConnection bus) {
  // The object is exported before the name is taken, so a client that sees the name finds the
  // object already there.
  if (!bus.registerObject("/org/freedesktop/Notifications", this,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
    return false;
  }
  return bus.registerService("org.freedesktop.Notifications");
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body,
                                    const QStringList& actions, const QVariantMap& hints,
                                    int expireTimeout) {
  NotifyCall c{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, 0};
  // A replacement keeps its id and uses up no new one: a first notice gets 1, replacing 1 answers
  // 1, and the next new notice gets 2.
  c.id = replacesId != 0 ? replacesId : nextId_++;
  calls.push_back(c);
  if (onNotify) onNotify(c);
  return c.id;
}

// The return value is the reply's first argument; the reference parameters follow it in order.
QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& specVersion) {
  vendor = "Korvanelle tests";
  version = "1.0";
  specVersion = "1.2";
  return "fake-notification-server";
}

PrivateBus::PrivateBus() {
  const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
  // This and the later early returns leave address_ empty, which tells callers there is no bus.
  if (daemon.isEmpty() || !dir_.isValid()) return;
  QFile conf(dir_.filePath("bus.conf"));
  if (!conf.open(QIODevice::WriteOnly)) return;
  conf.write(("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir=" + dir_.path() + "</listen>"
              "<auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                 .toUtf8());
  // Flushes the configuration to disk before the daemon reads it.
  conf.close();

  process_.setProgram(daemon);
  // Without forking, the daemon stays the process that QProcess controls and can stop; its address
  // comes out on standard output.
  process_.setArguments({"--config-file=" + conf.fileName(), "--nofork", "--print-address=1"});
  process_.setStandardInputFile(QProcess::nullDevice());
  process_.setStandardErrorFile(QProcess::nullDevice());
  // A test that crashes takes its bus with it.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_.start();
  if (!process_.waitForStarted(10000)) return;
  QByteArray out;
  while (!out.contains('\n') && process_.waitForReadyRead(10000)) out += process_.readAllStandardOutput();
  const int nl = out.indexOf('\n');
  if (nl > 0) address_ = QString::fromUtf8(out.left(nl));
}

PrivateBus::~PrivateBus() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    // Asks politely for up to five seconds, then kills; the second wait collects the killed
    // process.
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }
}

QDBusConnection PrivateBus::connect(const QString& name) const {
  return QDBusConnection::connectToBus(address_, name);
}

}  // namespace app::platform::testing
