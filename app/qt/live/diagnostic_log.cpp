/*
 * Passes log calls on to logs_ and adds the Qt signals, so that views refresh when a feed has
 * changed. Appending and clearing the service's feed signal unconditionally.
 */
#include "qt/live/diagnostic_log.h"

namespace app::qt {

void DiagnosticLog::setLogTick(bool on) {
  if (logs_.logTick() == on) return;
  logs_.setLogTick(on);
  emit logTickChanged();
}

void DiagnosticLog::append(const std::string& text) {
  if (!logs_.logTick()) return;
  logs_.appendLog(text);
  emit debugLogChanged();
}

void DiagnosticLog::logStatus(const Status& status, const Status& previous) {
  // logs_ decides whether a line is due; a changed last sequence number shows that one was added,
  // and only then is the signal sent.
  const uint64_t seq = logs_.debugLog().lastSeq();
  logs_.logStatus(status, previous);
  if (logs_.debugLog().lastSeq() != seq) emit debugLogChanged();
}

void DiagnosticLog::logTick(double latencyMs, const Status& held, uint64_t nowMs) {
  const uint64_t seq = logs_.debugLog().lastSeq();
  logs_.logTick(latencyMs, held, nowMs);
  if (logs_.debugLog().lastSeq() != seq) emit debugLogChanged();
}

void DiagnosticLog::appendDaemonLog(const std::string& text) {
  logs_.appendDaemonLog(text);
  emit daemonLogChanged();
}

void DiagnosticLog::clearDebugLog() {
  logs_.clearDebugLog();
  emit debugLogChanged();
}

void DiagnosticLog::clearDaemonLog() {
  logs_.clearDaemonLog();
  emit daemonLogChanged();
}

}  // namespace app::qt
