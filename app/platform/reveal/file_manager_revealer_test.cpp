#include "platform/reveal/file_manager_revealer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <cstdlib>

namespace app::platform {
namespace {

// A file manager on the test's private bus that records what it was asked.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    shown += uris;
    Q_UNUSED(startupId);
  }

 public:
  QStringList shown;
};

// Runs the event loop until `done` or a generous deadline.
template <typename F>
bool waitFor(F done) {
  QDeadlineTimer deadline(20'000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

QString gBusAddress;

TEST(FileManagerRevealer, AsksTheFileManagerElseOpensTheFolder) {
  if (gBusAddress.isEmpty()) GTEST_SKIP() << "no dbus-daemon to make a private session bus";
  QStringList opened;
  FileManagerRevealer revealer([&opened](const QString& folder) { opened << folder; });

  // Nobody owns the name yet: the folder opens.
  revealer.reveal("/tmp/reports/Korvanelle incident 2024-03-07 21.04.html");
  ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, QStringList{QStringLiteral("/tmp/reports")});

  QDBusConnection manager = QDBusConnection::connectToBus(gBusAddress, QStringLiteral("fake-fm"));
  FakeFileManager fm;
  ASSERT_TRUE(manager.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  revealer.reveal("/tmp/reports/a b.html");
  ASSERT_TRUE(waitFor([&] { return !fm.shown.isEmpty(); }));
  EXPECT_EQ(fm.shown, QStringList{QStringLiteral("file:///tmp/reports/a b.html")});
  QCoreApplication::processEvents();
  EXPECT_EQ(opened.size(), 1);
  manager.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
}

}  // namespace
}  // namespace app::platform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A private session bus for this test alone (not the desktop's); listing
  // the tests needs none.
  QProcess bus;
  if (!GTEST_FLAG_GET(list_tests)) {
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (bus.waitForStarted(5000) && bus.waitForReadyRead(10'000)) {
      app::platform::gBusAddress = QString::fromUtf8(bus.readLine()).trimmed();
      qputenv("DBUS_SESSION_BUS_ADDRESS", app::platform::gBusAddress.toUtf8());
    }
  }
  int rc;
  {
    QCoreApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  // Asked to stop, the bus removes its socket from /tmp; killed, it cannot.
  if (bus.state() != QProcess::NotRunning) {
    bus.terminate();
    if (!bus.waitForFinished(5000)) bus.kill();
    bus.waitForFinished(5000);
  }
  return rc;
}

#include "file_manager_revealer_test.moc"
