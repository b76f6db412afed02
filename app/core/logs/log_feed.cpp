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

std::string statusLine(const Status& status, const Status& previous, const std::string& clock) {
  const Metrics& m = status.metrics;
  char latency[64];
  if (m.lossPct >= 100 || !m.latencyMs) {
    std::snprintf(latency, sizeof latency, "  --- ");
  } else {
    std::snprintf(latency, sizeof latency, "%4.0fms", *m.latencyMs);
  }
  std::string state(rawText(status.state));
  for (char& c : state) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  char figures[160];
  std::snprintf(figures, sizeof figures, "loss %3.0f%%  jit %3.0fms", m.lossPct, m.jitterMs);
  std::string line = clock + "  " + latency + "  " + figures + "  " + state;
  // The verdict comes from the service and may carry a label: quoted.
  if (status.state != previous.state) line += "  — " + zr::util::debug_quote(status.verdict.text);
  return line;
}

void DiagnosticLogs::appendLog(std::string text) {
  if (!logTick_) return;
  debugLog_.append(std::move(text));
}

void DiagnosticLogs::logStatus(const Status& status, const Status& previous) {
  if (!logTick_) return;
  appendLog(statusLine(status, previous, clockText(std::time(nullptr))));
}

}  // namespace app::logs
