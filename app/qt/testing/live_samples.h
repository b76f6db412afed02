// Statuses and session rows as the live model's tests feed them to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/appmodel/types.h"

namespace app::qt::testing {

inline Status status(uint64_t uptime, bool incident = false, std::string verdict = "v") {
  Status s = Status::initial();
  s.uptimeMs = uptime;
  s.incidentActive = incident;
  s.verdict.text = std::move(verdict);
  return s;
}

// A summary with enough data; `end` empty while the session is open.
inline SessionSummary session(std::string id, std::string bundle, std::optional<uint64_t> end,
                              int64_t score = 80) {
  SessionSummary s;
  s.id = std::move(id);
  s.bundleID = std::move(bundle);
  s.endTs = end;
  s.enoughData = true;
  s.score = score;
  return s;
}

}  // namespace app::qt::testing
