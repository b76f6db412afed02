// DiagnosticLog: the two log feeds the Logs window shows, the Metrics feed
// (link changes, watchdog lines, network events, status lines) and the
// service's own output. Metrics lines are kept only while logTick is on;
// the service's lines always. Main thread only.
#pragma once

#include <QObject>

#include <string>

#include "core/appmodel/types.h"
#include "core/logs/log_feed.h"

namespace app::qt {

class DiagnosticLog : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool logTick READ logTick WRITE setLogTick NOTIFY logTickChanged)

 public:
  explicit DiagnosticLog(QObject* parent = nullptr) : QObject(parent) {}

  bool logTick() const { return logs_.logTick(); }
  void setLogTick(bool on);
  const logs::LogFeed& debugLog() const { return logs_.debugLog(); }
  const logs::LogFeed& daemonLog() const { return logs_.daemonLog(); }
  std::string debugLogText() const { return logs_.debugLogText(); }
  std::string daemonLogText() const { return logs_.daemonLogText(); }

  // A Metrics line; nothing while logTick is off.
  void append(const std::string& text);
  // The line for a status replacing `previous`, when it says something new.
  void logStatus(const Status& status, const Status& previous);
  // A line for a measurement tick, at most one a second (logs::TickLineGate).
  void logTick(double latencyMs, const Status& held, uint64_t nowMs);
  void appendDaemonLog(const std::string& text);
  void clearDebugLog();
  void clearDaemonLog();

 signals:
  void debugLogChanged();
  void daemonLogChanged();
  void logTickChanged();

 private:
  logs::DiagnosticLogs logs_;
};

}  // namespace app::qt
