// The notifier against a notification server on a private bus (its own
// dbus-daemon; skipped when dbus-daemon is not installed).
#include "platform/notify/dbus_notifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/link/system_log.h"
#include "core/live/preferences.h"
#include "core/notify/notices.h"
#include "platform/notify/notifications.h"
#include "platform/notify/testing/fake_notification_server.h"
#include "qt/link/qt_test_support.h"
#include "qt/live/engine_client.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace app::platform {
namespace {

using qt::testing::spinFor;
using qt::testing::spinUntil;
using testing::FakeNotificationServer;
using testing::PrivateBus;

constexpr int kDeadlineMs = static_cast<int>(testwait::kGenerous.count());

struct CapturedLog {
  std::vector<std::string> lines;
  CapturedLog() {
    link::setSystemLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~CapturedLog() { link::setSystemLogSink({}); }
};

// A bus, a server on its own connection and a client connection.
struct BusRig {
  PrivateBus bus;
  QDBusConnection serverBus{QString()};
  QDBusConnection clientBus{QString()};
  std::unique_ptr<FakeNotificationServer> server;
  static inline int counter = 0;

  BusRig() {
    qt::testing::ensureApp();
    if (bus.address().isEmpty()) return;
    const QString n = QString::number(++counter);
    serverBus = bus.connect("server-" + n);
    clientBus = bus.connect("client-" + n);
  }
  ~BusRig() {
    server.reset();
    QDBusConnection::disconnectFromBus(serverBus.name());
    QDBusConnection::disconnectFromBus(clientBus.name());
  }
  bool up() const { return serverBus.isConnected() && clientBus.isConnected(); }
  void startServer() {
    server = std::make_unique<FakeNotificationServer>();
    ASSERT_TRUE(server->attach(serverBus));
  }
  bool waitCalls(size_t n) {
    return spinUntil([&] { return server && server->calls.size() >= n; }, kDeadlineMs);
  }
  // A round trip to the server: its answer comes after everything the bus
  // sent this client before (the server's answers and signals, the bus's
  // word of a new name owner), so once it is in and the events it queued
  // are handled, the notifier has seen all of that.
  bool settle() {
    QDBusPendingCall pending = clientBus.asyncCall(QDBusMessage::createMethodCall(
        DBusNotifier::kService, DBusNotifier::kPath, DBusNotifier::kInterface, "GetCapabilities"));
    const bool answered = spinUntil([&] { return pending.isFinished(); }, kDeadlineMs);
    QCoreApplication::processEvents();
    return answered;
  }
};

#define REQUIRE_BUS(rig)                                                  \
  if (!(rig).up()) GTEST_SKIP() << "dbus-daemon is not available here"

TEST(DBusNotifier, NotifyCarriesTitleBodySoundAndThread) {
  BusRig rig;
  REQUIRE_BUS(rig);
  rig.startServer();
  CapturedLog log;
  DBusNotifier notifier(rig.clientBus);

  notifier.post(notify::transitionNotice(true, "Your router drops <packets> & \"more\"", true));
  notifier.post(notify::transitionNotice(false, "Back to normal", false));
  ASSERT_TRUE(rig.waitCalls(2));

  const auto& trouble = rig.server->calls[0];
  EXPECT_EQ(trouble.appName, "Korvanelle");
  // Grouped under the application by its desktop entry, with its icon.
  EXPECT_EQ(trouble.appIcon, "korvanelle");
  EXPECT_EQ(trouble.hints.value("desktop-entry").toString(), "Korvanelle");
  EXPECT_EQ(trouble.replacesId, 0u);
  EXPECT_EQ(trouble.summary, "Network trouble");
  // The server reads markup: the verdict arrives escaped.
  EXPECT_EQ(trouble.body, "Your router drops &lt;packets&gt; &amp; &quot;more&quot;");
  EXPECT_EQ(trouble.actions.value(0), "default");
  EXPECT_EQ(trouble.expireTimeout, -1);
  EXPECT_EQ(trouble.hints.value("sound-name").toString(), "message-new-instant");
  EXPECT_FALSE(trouble.hints.contains("suppress-sound"));
  EXPECT_EQ(trouble.hints.value("x-korvanelle-thread").toString(), "korvanelle.incidents");

  const auto& recovered = rig.server->calls[1];
  EXPECT_EQ(recovered.summary, "Network recovered");
  EXPECT_EQ(recovered.body, "Back to normal");
  EXPECT_EQ(recovered.replacesId, 0u);
  EXPECT_NE(recovered.id, trouble.id);
  EXPECT_FALSE(recovered.hints.contains("sound-name"));
  EXPECT_TRUE(recovered.hints.value("suppress-sound").toBool());
  EXPECT_TRUE(log.lines.empty());
}

TEST(DBusNotifier, PlainServerGetsThePlainBody) {
  BusRig rig;
  REQUIRE_BUS(rig);
  rig.startServer();
  rig.server->capabilities = {"body", "actions"};
  DBusNotifier notifier(rig.clientBus);
  notifier.post(notify::transitionNotice(true, "a < b & c", false));
  ASSERT_TRUE(rig.waitCalls(1));
  EXPECT_EQ(rig.server->calls[0].body, "a < b & c");
}

TEST(DBusNotifier, RecapsOfOneSessionReplaceEachOther) {
  BusRig rig;
  REQUIRE_BUS(rig);
  rig.startServer();
  DBusNotifier notifier(rig.clientBus);
  SessionSummary a;
  a.id = "session-1-1";
  a.appLabel = "Dota 2";
  a.score = 64;
  a.headline = "Loss from your Wi-Fi";
  SessionSummary b = a;
  b.id = "session-2-1";

  // Two recaps of one session posted back to back: the second waits for the
  // first's id and replaces it.
  notifier.post(notify::recapNotice(a, false));
  notifier.post(notify::recapNotice(a, true));
  notifier.post(notify::recapNotice(b, false));
  ASSERT_TRUE(rig.waitCalls(3));
  const auto c = rig.server->calls;  // a, b, then a again once a's id is known
  EXPECT_EQ(c[0].summary, "\u2068Dota 2\u2069 recap · 64");
  EXPECT_EQ(c[0].body, "Loss from your Wi-Fi");
  EXPECT_EQ(c[0].replacesId, 0u);
  EXPECT_EQ(c[0].hints.value("x-korvanelle-thread").toString(), "korvanelle.sessions");
  EXPECT_EQ(c[1].replacesId, 0u);
  EXPECT_NE(c[1].id, c[0].id);
  EXPECT_EQ(c[2].replacesId, c[0].id);
  EXPECT_EQ(c[2].hints.value("sound-name").toString(), "message-new-instant");

  // A third recap of a replaces the same notice.
  notifier.post(notify::recapNotice(a, false));
  ASSERT_TRUE(rig.waitCalls(4));
  EXPECT_EQ(rig.server->calls[3].replacesId, c[0].id);

  // Once the user dismissed it, the next recap of the session is new.
  rig.server->CloseNotification(c[0].id);
  ASSERT_TRUE(rig.settle());
  notifier.post(notify::recapNotice(a, false));
  ASSERT_TRUE(rig.waitCalls(5));
  EXPECT_EQ(rig.server->calls[4].replacesId, 0u);
}

TEST(DBusNotifier, AClickOnOurNoticeActivatesOthersAreIgnored) {
  BusRig rig;
  REQUIRE_BUS(rig);
  rig.startServer();
  DBusNotifier notifier(rig.clientBus);
  int activations = 0;
  QObject::connect(&notifier, &DBusNotifier::activated, [&] { ++activations; });
  notifier.post(notify::transitionNotice(true, "v", false));
  ASSERT_TRUE(rig.waitCalls(1));
  const uint ours = rig.server->calls[0].id;
  ASSERT_TRUE(rig.settle());  // the answer with our id reaches the notifier

  rig.server->invoke(ours + 100);  // another application's notice
  rig.server->invoke(ours);
  EXPECT_TRUE(spinUntil([&] { return activations == 1; }, kDeadlineMs));
  spinFor(200);
  EXPECT_EQ(activations, 1);
}

TEST(DBusNotifier, WithoutAServerOneLineAndNothingRetried) {
  BusRig rig;
  REQUIRE_BUS(rig);
  CapturedLog log;
  DBusNotifier notifier(rig.clientBus);
  notifier.post(notify::transitionNotice(true, "first", false));
  ASSERT_TRUE(spinUntil([&] { return !log.lines.empty(); }, kDeadlineMs));
  notifier.post(notify::transitionNotice(false, "second", false));
  notifier.post(notify::transitionNotice(true, "third", false));
  spinFor(500);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("[Korvanelle] notifications unavailable: "
                               "org.freedesktop.DBus.Error.ServiceUnknown",
                               0),
            0u)
      << log.lines[0];

  // A server that appears later gets the next notice, and only that one:
  // the dropped ones are not replayed.
  rig.startServer();
  notifier.post(notify::transitionNotice(true, "fourth", false));
  ASSERT_TRUE(rig.waitCalls(1));
  spinFor(300);
  ASSERT_EQ(rig.server->calls.size(), 1u);
  EXPECT_EQ(rig.server->calls[0].body, "fourth");

  // And a click on it still finds its way back (the signal subscription
  // followed the name to its new owner).
  int activations = 0;
  QObject::connect(&notifier, &DBusNotifier::activated, [&] { ++activations; });
  ASSERT_TRUE(rig.settle());
  rig.server->invoke(rig.server->calls[0].id);
  EXPECT_TRUE(spinUntil([&] { return activations == 1; }, kDeadlineMs));
}

TEST(DBusNotifier, WithoutABusOneLine) {
  qt::testing::ensureApp();
  CapturedLog log;
  DBusNotifier notifier(QDBusConnection(QStringLiteral("no-such-connection")));
  notifier.post(notify::transitionNotice(true, "v", false));
  notifier.post(notify::transitionNotice(true, "v", false));
  notifier.introduce();
  EXPECT_EQ(log.lines, std::vector<std::string>{"[Korvanelle] notifications unavailable: no session bus"});
}

TEST(DBusNotifier, IntroduceAsksTheServerOnceWithoutWaiting) {
  BusRig rig;
  REQUIRE_BUS(rig);
  rig.startServer();
  CapturedLog log;
  DBusNotifier notifier(rig.clientBus);
  notifier.introduce();
  EXPECT_TRUE(log.lines.empty()) << "nothing happened before the event loop ran";
  notifier.introduce();
  ASSERT_TRUE(spinUntil([&] { return !log.lines.empty(); }, kDeadlineMs));
  spinFor(300);
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "[Korvanelle] notification server: \"fake-notification-server\" \"1.0\" "
                           "(\"Korvanelle tests\"), protocol \"1.2\""});
}

// The controller start-up creates: the model's two slots reach the server
// through the cooldown rules, a click asks for the Incidents window, and the
// slots go quiet once the controller is gone.
TEST(Notifications, ConfiguredModelSlotsReachTheServer) {
  BusRig rig;
  REQUIRE_BUS(rig);
  rig.startServer();

  struct NoNetwork final : live::NetworkContextSource {
    void start() override {}
  };
  qt::EngineClientParts parts;
  parts.preferences = std::make_unique<live::MemoryPreferenceStore>();
  parts.network = std::make_unique<NoNetwork>();
  parts.loginItemEnabled = [] { return false; };
  qt::EngineClient engine(std::move(parts));

  auto notifications = std::make_unique<Notifications>(rig.clientBus);
  int opens = 0;
  QObject::connect(notifications.get(), &Notifications::openIncidentsRequested, [&] { ++opens; });
  notifications->configure(engine);
  ASSERT_TRUE(engine.notifyTransition && engine.notifySessionRecap);

  engine.notifyTransition(true, "Your provider drops packets", false);
  engine.notifyTransition(false, "Healthy again", true);
  engine.notifyTransition(true, "Within the cooldown", false);  // dropped
  SessionSummary s;
  s.id = "session-9-9";
  s.appLabel = "Discord";
  s.score = 81;
  s.headline = "Two short dropouts";
  engine.notifySessionRecap(s, false);
  ASSERT_TRUE(rig.waitCalls(3));
  spinFor(300);
  ASSERT_EQ(rig.server->calls.size(), 3u);
  EXPECT_EQ(rig.server->calls[0].summary, "Network trouble");
  EXPECT_EQ(rig.server->calls[0].body, "Your provider drops packets");
  EXPECT_EQ(rig.server->calls[1].summary, "Network recovered");
  EXPECT_EQ(rig.server->calls[1].hints.value("sound-name").toString(), "message-new-instant");
  EXPECT_EQ(rig.server->calls[2].summary, "\u2068Discord\u2069 recap · 81");

  rig.server->invoke(rig.server->calls[2].id);
  EXPECT_TRUE(spinUntil([&] { return opens == 1; }, kDeadlineMs));

  notifications.reset();
  engine.notifyTransition(true, "after the controller is gone", false);
  engine.notifySessionRecap(s, false);
  spinFor(300);
  EXPECT_EQ(rig.server->calls.size(), 3u);
}

}  // namespace
}  // namespace app::platform
