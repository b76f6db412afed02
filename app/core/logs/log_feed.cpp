#include "core/logs/log_feed.h"

#include <cctype>
#include <cstdio>

#include "util/debug_quote.h"

namespace app::logs {

void LogFeed::append(std::string text) {
  lines_.push_back(LogLine{++seq_, std::move(text)});
  while (lines_.size() > capacity_) lines_.pop_front();
}

std::string LogFeed::text() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines_[i].text;
  }
  return out;
}

std::string clockText(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

namespace {

// "  23ms", or "  --- " without a latency.
// A flag beside the value rather than an optional: GCC 12 at -O2 takes an
// optional<double> built from a ternary for one read uninitialised and says
// so in every release build.
std::string latencyColumn(bool answered, double ms) {
  char out[64];
  if (!answered) {
    std::snprintf(out, sizeof out, "  --- ");
  } else {
    std::snprintf(out, sizeof out, "%4.0fms", ms);
  }
  return out;
}

// "loss   0%  jit   2ms  HEALTHY" of a status.
std::string figuresAndState(const Status& status) {
  const Metrics& m = status.metrics;
  std::string state(rawText(status.state));
  for (char& c : state) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char figures[160];
  if (auto jitter = m.replyJitterMs()) {
    std::snprintf(figures, sizeof figures, "loss %3.0f%%  jit %3.0fms", m.lossPct, *jitter);
  } else {
    std::snprintf(figures, sizeof figures, "loss %3.0f%%  jit  ---  ", m.lossPct);
  }
  return std::string(figures) + "  " + state;
}

}  // namespace

std::string statusLine(const Status& status, const Status& previous, const std::string& clock) {
  const Metrics& m = status.metrics;
  const bool answered = !(m.lossPct >= 100) && m.latencyMs.has_value();
  std::string line =
      clock + "  " + latencyColumn(answered, m.latencyMs.value_or(0.0)) + "  " + figuresAndState(status);
  // The verdict comes from the service and may carry a label: quoted.
  if (status.state != previous.state) line += "  — " + zr::util::debug_quote(status.verdict.text);
  return line;
}

std::string tickLine(double latencyMs, const Status& held, const std::string& clock) {
  const bool answered = latencyMs > 0 && held.metrics.lossPct < 100;
  return clock + "  " + latencyColumn(answered, latencyMs) + "  " + figuresAndState(held);
}

bool TickLineGate::due(uint64_t nowMs) {
  if (last_ && nowMs >= *last_ && nowMs - *last_ < 1000) return false;
  last_ = nowMs;
  return true;
}

void DiagnosticLogs::appendLog(std::string text) {
  if (!logTick_) return;
  debugLog_.append(std::move(text));
}

void DiagnosticLogs::logStatus(const Status& status, const Status& previous) {
  if (!logTick_) return;
  appendLog(statusLine(status, previous, clockText(std::time(nullptr))));
}

void DiagnosticLogs::logTick(double latencyMs, const Status& held, uint64_t nowMs) {
  if (!logTick_ || !tickGate_.due(nowMs)) return;
  appendLog(tickLine(latencyMs, held, clockText(static_cast<std::time_t>(nowMs / 1000))));
}

}  // namespace app::logs
