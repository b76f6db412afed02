/*
 * Decides from the arguments alone: previousAppKey yields a key that may be a bundle id or an
 * application name, and recapCandidate accepts either form when it matches a session.
 */
#include "core/live/realtime_rules.h"

namespace app::live {

std::optional<std::string> previousAppKey(const std::vector<SessionSummary>& sessions,
                                          const std::string& detectedAppName, bool appDetected) {
  for (const auto& s : sessions) {
    if (!s.endTs) return s.bundleID;
  }
  if (appDetected) return detectedAppName;
  return std::nullopt;
}

std::optional<SessionSummary> recapCandidate(const std::vector<SessionSummary>& sessions,
                                             const std::optional<std::string>& key,
                                             const std::optional<RealtimeDetection>& detection,
                                             const std::optional<std::string>& lastAnnouncedId) {
  if (!key) return std::nullopt;
  if (detection && detection->bundleID == *key) return std::nullopt;
  for (const auto& s : sessions) {
    if (!s.endTs || (s.bundleID != *key && s.appLabel != *key)) continue;
    const bool worthIt = s.score < 90 || s.incidentCount > 0 || s.markerCount > 0;
    // An unset lastAnnouncedId differs from every id, so a first recap passes. A match that fails
    // here falls to the nullopt below, and older sessions are not tried.
    if (s.id != lastAnnouncedId && s.enoughData && worthIt) return s;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace app::live
