/*
 * Asks over the session bus for a file to be shown and returns without waiting for the answer. The
 * folder opener, given or default, runs at once when there is no bus, or later from the event loop
 * when the call fails.
 */
#include "platform/reveal/file_manager_revealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace app::platform {

namespace {
// An unanswered call becomes an error after this long, and then the folder opens.
constexpr int kCallTimeoutMs = 5000;
}

FileManagerRevealer::FileManagerRevealer(std::function<void(const QString&)> openFolder)
    : openFolder_(std::move(openFolder)) {
  if (!openFolder_) {
    openFolder_ = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  }
}

void FileManagerRevealer::reveal(const std::string& path) {
  const QString file = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
  const QString folder = QFileInfo(file).absolutePath();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openFolder_(folder);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [open = openFolder_, folder](QDBusPendingCallWatcher* w) {
                     if (w->isError()) open(folder);
                     // Deferred because the watcher is still emitting this signal.
                     w->deleteLater();
                   });
}

}  // namespace app::platform
