// The two in-memory diagnostic feeds the Logs window shows: the Metrics feed
// (the application's own lines, recorded only while the window is open) and
// the Service feed (the service's standard error and the supervisor's lines,
// always). Nothing is written to disk. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>

#include "core/appmodel/types.h"

namespace app::logs {

struct LogLine {
  uint64_t id = 0;  // the feed's running number; the first line is 1
  std::string text;
  bool operator==(const LogLine&) const = default;
};

// The Logs window's tabs.
enum class DebugTab { metrics, engine };

// A bounded feed keeping the newest `capacity` lines. Numbering survives
// clear(): the next line continues after the last number given.
class LogFeed {
 public:
  explicit LogFeed(size_t capacity) : capacity_(capacity) {}

  void append(std::string text);
  void clear() { lines_.clear(); }

  const std::deque<LogLine>& lines() const { return lines_; }
  uint64_t lastSeq() const { return seq_; }
  size_t capacity() const { return capacity_; }
  // Line texts joined by "\n", nothing after the last; empty for no lines.
  std::string text() const;

 private:
  size_t capacity_;
  uint64_t seq_ = 0;
  std::deque<LogLine> lines_;
};

// "HH:mm:ss" of `t` in the local time zone.
std::string clockText(std::time_t t);

// The Metrics line for a status being applied, `clock` being clockText of
// now: clock, latency ("%4.0fms", or "  --- " without latency or at 100 %
// loss or more), "loss %3.0f%%", "jit %3.0fms", the state's raw text upper-
// cased, separated by two blanks; "  — " and the verdict text (quoted,
// util/debug_quote.h) appended when
// `state` (not the display state) differs from the previous status's.
// The jitter reads "---" while nothing answers (loss 100 %).
std::string statusLine(const Status& status, const Status& previous, const std::string& clock);

// The Metrics line for a measurement tick, in the status line's columns:
// the tick's latency ("  --- " when it is 0 or less, or while the held
// status is at 100 % loss), then the held status's loss, jitter and state.
// Statuses come only when something shown changes, so on a steady line the
// ticks are what shows the feed is live.
std::string tickLine(double latencyMs, const Status& held, const std::string& clock);

// Ticks come five a second: at most one tick line a second is written, the
// first tick at least 1,000 ms after the last one written (a clock that went
// back lets the next one through).
class TickLineGate {
 public:
  bool due(uint64_t nowMs);

 private:
  std::optional<uint64_t> last_;
};

// Both feeds together with the Metrics feed's recording switch.
class DiagnosticLogs {
 public:
  static constexpr size_t kDebugLogCapacity = 500;
  static constexpr size_t kDaemonLogCapacity = 1000;

  // Metrics line; dropped (numbering unchanged) while not recording.
  void appendLog(std::string text);
  // Service line; always recorded.
  void appendDaemonLog(std::string text) { daemonLog_.append(std::move(text)); }
  // The status line, while recording.
  void logStatus(const Status& status, const Status& previous);
  // The tick line, while recording and when the gate lets one through.
  void logTick(double latencyMs, const Status& held, uint64_t nowMs);

  void setLogTick(bool on) { logTick_ = on; }
  bool logTick() const { return logTick_; }

  const LogFeed& debugLog() const { return debugLog_; }
  const LogFeed& daemonLog() const { return daemonLog_; }
  std::string debugLogText() const { return debugLog_.text(); }
  std::string daemonLogText() const { return daemonLog_.text(); }
  void clearDebugLog() { debugLog_.clear(); }
  void clearDaemonLog() { daemonLog_.clear(); }

 private:
  bool logTick_ = false;
  TickLineGate tickGate_;
  LogFeed debugLog_{kDebugLogCapacity};
  LogFeed daemonLog_{kDaemonLogCapacity};
};

}  // namespace app::logs
