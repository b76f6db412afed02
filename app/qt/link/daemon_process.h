// The only object in the application that touches the service as a process:
// starts zr-daemon (found next to the application's own executable) with
// the stream access token in its environment, forwards its standard error
// line by line, relaunches it with a growing delay whenever it exits on its
// own, restarts it on request and stops it at quit. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/supervisor/backoff.h"
#include "core/supervisor/line_splitter.h"
#include "core/supervisor/stopped_reason.h"

namespace app::qt {

class DaemonProcess : public QObject {
  Q_OBJECT

 public:
  // The bundled service next to this executable; the shared token file.
  explicit DaemonProcess(QObject* parent = nullptr);
  // Test seam: another executable (nothing launches when it is missing or
  // not executable) and another token file.
  DaemonProcess(QString executable, std::filesystem::path tokenFile, QObject* parent = nullptr);
  // Lets a running child go on (as stop() does): never kills, never waits.
  ~DaemonProcess() override;

  // Every forwarded line: the service's standard error, and the
  // supervisor's own lines prefixed "[app] ".
  std::function<void(const std::string&)> onLogLine;
  // Receives the access token at start().
  std::function<void(const std::string&)> onStreamToken;
  // The service is not running, and why, in a line for the user: at every
  // launch that cannot happen (kMissingReason; not executable; refused by
  // the system) and at every exit of its own. For an exit, how it ended
  // and, for a status of its own, the last line the child wrote, which is
  // where the service says what went wrong (supervisor::stoppedReason).
  // Not called for exits we asked for (restart, stop).
  std::function<void(const std::string&)> onStopped;
  // A child was launched (it may still exit at once).
  std::function<void()> onStarted;

  // The access token, read or created on first use, then cached.
  const std::string& streamToken();

  // Clears stopping and the crash streak, hands the token over, launches.
  void start();
  // Forced relaunch: the new child starts once the old one has exited; an
  // old child still alive 5 s after the termination signal is killed. A
  // second restart while that child is still exiting waits for it too.
  void restart();
  // Stops supervision and sends the termination signal; does not wait.
  void stop();

  // Process id of the child held, 0 when none (for tests and tools).
  qint64 childPid() const;

  static constexpr std::chrono::milliseconds kKillAfter{5000};
  static constexpr const char* kTokenVariable = "ZR_STREAM_TOKEN";
  static constexpr const char* kMissingReason = "zr-daemon was not found next to Korvanelle";
  static constexpr const char* kNotExecutableReason = "zr-daemon next to Korvanelle is not executable";

 private:
  void launch();
  void handleTermination(QProcess* child, supervisor::ChildExit exit, int generation);
  void scheduleRelaunch();
  void log(const std::string& message);
  void reportStopped(const std::string& reason);
  void forwardStderr(QProcess* child, bool atEnd);
  // Disconnects the child from us; it keeps running and deletes itself
  // when it exits.
  void release(QProcess* child);
  std::optional<QString> bundledDaemonPath() const;

  QString executable_;
  std::filesystem::path tokenFile_;
  std::optional<std::string> streamToken_;

  QPointer<QProcess> process_;
  // The child a restart signalled, until it has exited: a new one started
  // earlier would find the service's lock still held and exit at once.
  QPointer<QProcess> exiting_;
  supervisor::StderrLineSplitter splitter_;
  // The last line the running child wrote.
  std::string lastLine_;
  bool stopping_ = false;
  supervisor::RelaunchBackoff backoff_;
  std::optional<std::chrono::steady_clock::time_point> launchedAt_;
  int generation_ = 0;
};

}  // namespace app::qt
