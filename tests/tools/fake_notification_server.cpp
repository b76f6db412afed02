// fake-notification-server: takes org.freedesktop.Notifications on the
// session bus ($DBUS_SESSION_BUS_ADDRESS) and prints each Notify, one line:
//   notify id=N replaces=R app="…" summary="…" body="…" actions=a,b hints=k=v;k=v
// Commands on standard input: "click ID" (ActionInvoked ID "default"),
// "click-last", "close ID", "quit" (also at end of input).
// Exits 1 when the name cannot be taken. A test tool, not installed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QTimer>

#include <cstdio>
#include <sstream>
#include <string>

#include "platform/notify/testing/fake_notification_server.h"
#include "qt/link/stdin_lines.h"
#include "tool_usage.h"

namespace {

std::string quoted(const QString& s) {
  std::string out = "\"";
  for (char c : s.toStdString()) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kUsage[] =
    "usage: fake-notification-server\n"
    "Takes org.freedesktop.Notifications on the session bus and prints each Notify\n"
    "on a line. Commands on standard input: click ID, click-last, close ID, quit.\n";
  tool::answer_help(argc, argv, kUsage);
  if (argc > 1) tool::refuse("fake-notification-server", kUsage, std::string("unknown argument ") + argv[1]);
  QCoreApplication app(argc, argv);
  app::platform::testing::FakeNotificationServer server;
  if (!server.attach(QDBusConnection::sessionBus())) {
    std::fprintf(stderr, "fake-notification-server: cannot take org.freedesktop.Notifications: %s\n",
                 QDBusConnection::sessionBus().lastError().message().toLocal8Bit().constData());
    return 1;
  }
  server.onNotify = [](const app::platform::testing::NotifyCall& c) {
    std::string hints;
    for (auto it = c.hints.begin(); it != c.hints.end(); ++it) {
      if (!hints.empty()) hints += ';';
      hints += it.key().toStdString() + "=" + it.value().toString().toStdString();
    }
    std::printf("notify id=%u replaces=%u app=%s summary=%s body=%s actions=%s hints=%s\n", c.id,
                c.replacesId, quoted(c.appName).c_str(), quoted(c.summary).c_str(),
                quoted(c.body).c_str(), c.actions.join(',').toStdString().c_str(), hints.c_str());
    std::fflush(stdout);
  };
  std::printf("ready\n");
  std::fflush(stdout);

  app::qt::StdinLines input([&](const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    uint id = 0;
    in >> verb >> id;
    if (verb == "click") {
      server.invoke(id);
    } else if (verb == "click-last" && !server.calls.empty()) {
      server.invoke(server.calls.back().id);
    } else if (verb == "close") {
      server.CloseNotification(id);
    } else if (verb == "quit") {
      QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
  });
  return app.exec();
}
