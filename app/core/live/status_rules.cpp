/*
 * Turns one incoming status into a set of decisions and keeps a sample buffer within its bounds.
 * gapAfterLinkChange fills the gap memory and applyStatus uses it up, but both work on copies: the
 * caller has to store the returned gap before the next status, or the same catch-up could be
 * announced again.
 */
#include "core/live/status_rules.h"

#include <algorithm>

namespace app::live {

void trimBuffer(std::deque<Sample>& buffer) {
  if (buffer.empty()) return;
  const uint64_t newest = buffer.back().ts;
  // The subtraction is unsigned: a newest of 179,999 would wrap to a huge cutoff and every sample
  // would be dropped.
  const uint64_t cutoff = newest < kBufferWindowMs ? 0 : newest - kBufferWindowMs;
  auto firstKept = std::find_if(buffer.begin(), buffer.end(),
                                [cutoff](const Sample& s) { return s.ts >= cutoff; });
  buffer.erase(buffer.begin(), firstKept);
  if (buffer.size() > kBufferCapacity) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(buffer.size() - kBufferCapacity));
  }
}

void appendSample(std::deque<Sample>& buffer, Sample sample) {
  buffer.push_back(sample);
  trimBuffer(buffer);
}

StatusOutcome applyStatus(const StatusInput& in) {
  const Status& O = in.current;
  const Status& N = in.incoming;
  StatusOutcome out;
  out.gap = in.gap;
  // An equal uptime is no restart; 2,000 after 60,000 is.
  out.restarted = N.uptimeMs < in.latestUptimeMs;

  if (!out.restarted && !in.firstStatus && !in.isStale && O.incidentActive != N.incidentActive) {
    const bool started = N.incidentActive;
    if (started ? in.switches.onIncident : in.switches.onRecovery) {
      out.notices.push_back({started, N.verdict.text, in.switches.sound});
      out.gap.notifiedSinceReconnect = true;
    }
  }

  // Runs after the direct notice, whose flag keeps the same transition from being announced twice.
  // A stale status leaves the memory for the next fresh one.
  if (!in.isStale && out.gap.incidentActiveBeforeGap.has_value()) {
    const bool before = *out.gap.incidentActiveBeforeGap;
    out.gap.incidentActiveBeforeGap.reset();
    if (!out.restarted && !in.firstStatus && !out.gap.notifiedSinceReconnect &&
        before != N.incidentActive) {
      if (N.incidentActive ? in.switches.onIncident : in.switches.onRecovery) {
        out.notices.push_back({N.incidentActive, N.verdict.text, in.switches.sound});
      }
    }
  }

  out.replace = !N.isDisplayEqual(O);

  // Staleness plays no part here. A server that is present without a latency leaves the buffer as
  // it is.
  if (N.serverPresent) {
    if (N.serverMetrics.latencyMs.has_value()) {
      out.server = StatusOutcome::ServerBuffer::append;
      out.serverSample = Sample{0, *N.serverMetrics.latencyMs, N.serverState};
    }
  } else {
    out.server = StatusOutcome::ServerBuffer::clear;
  }
  return out;
}

GapState gapAfterLinkChange(const GapState& gap, bool wasConnected, bool nowConnected,
                            bool incidentActive) {
  if (!wasConnected || nowConnected) return gap;
  return GapState{incidentActive, false};
}

}  // namespace app::live
