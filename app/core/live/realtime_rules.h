// Decisions of the realtime hand-off: which application a detection change
// leaves behind, and whether that application's finished session earns a
// recap notice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/appmodel/realtime.h"
#include "core/appmodel/types.h"

namespace app::live {

// Taken before a detection changes anything: the bundle id of the first
// open session in `sessions`; else the detected application's name while one
// is detected; else none.
std::optional<std::string> previousAppKey(const std::vector<SessionSummary>& sessions,
                                          const std::string& detectedAppName, bool appDetected);

// The session to announce after an accepted update, from the list fetched
// after it: only with a key, and not when the new detection is the same
// application (its bundle id equals the key). The first ended session, in
// the service's order, whose bundle id or label equals the key; announced
// when it is not the last one announced, has enough data, and scored below
// 90 or had an incident or a marked moment.
std::optional<SessionSummary> recapCandidate(const std::vector<SessionSummary>& sessions,
                                             const std::optional<std::string>& key,
                                             const std::optional<RealtimeDetection>& detection,
                                             const std::optional<std::string>& lastAnnouncedId);

}  // namespace app::live
