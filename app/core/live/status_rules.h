// What the live model does with a status, a measurement and a link change,
// as pure decisions: the caller owns the state and carries out the result.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/appmodel/types.h"

namespace app::live {

inline constexpr uint64_t kBufferWindowMs = 180'000;
inline constexpr size_t kBufferCapacity = 2'000;

// Drops from the front every sample more than 180,000 ms older than the
// newest one, then the oldest ones beyond 2,000. Samples are in arrival
// order; a sample exactly 180,000 ms older than the newest stays.
void trimBuffer(std::deque<Sample>& buffer);

// Appends and trims.
void appendSample(std::deque<Sample>& buffer, Sample sample);

// What is remembered across a link gap.
struct GapState {
  // The incident flag when the link last left `connected`; consumed by the
  // first fresh status afterwards.
  std::optional<bool> incidentActiveBeforeGap;
  // An incident transition was announced since the link left `connected`.
  bool notifiedSinceReconnect = false;

  bool operator==(const GapState&) const = default;
};

struct NoticeSwitches {
  bool onIncident = true;
  bool onRecovery = true;
  bool sound = false;
};

// One incident (started) or recovery notice to hand to the notification slot.
struct Notice {
  bool started = false;
  std::string verdictText;
  bool sound = false;

  bool operator==(const Notice&) const = default;
};

struct StatusInput {
  const Status& current;  // the status held now
  const Status& incoming;
  bool isStale = false;
  // The uptime of the last status received, displayed or not. The held
  // status is replaced only on a visible change, so its own uptime may be
  // old and would hide a restart that happened soon after it.
  uint64_t latestUptimeMs = 0;
  NoticeSwitches switches;
  GapState gap;
  // No status has come from any service since the application started.
  // Its incident flag is where the network stands, not a change the user
  // saw: a service started after an outage it stored as open reports that
  // incident at once and closes it a moment later, and announcing both
  // would say "trouble" and "recovered" about a line that is healthy.
  bool firstStatus = false;
};

struct StatusOutcome {
  bool restarted = false;  // push the network context (and endpoint) again
  std::vector<Notice> notices;
  GapState gap;
  bool replace = false;  // the incoming status differs at display precision
  enum class ServerBuffer { keep, append, clear } server = ServerBuffer::keep;
  Sample serverSample;  // with `append`; ts is left 0 for the caller's clock
};

// The whole status rule: restart check, transition notice (fresh, not
// restarted and not the first status), gap catch-up (fresh only),
// replacement and server leg.
StatusOutcome applyStatus(const StatusInput& in);

// The gap memory after a link change handled by the link handler; unchanged
// unless the link leaves `connected`.
GapState gapAfterLinkChange(const GapState& gap, bool wasConnected, bool nowConnected,
                            bool incidentActive);

}  // namespace app::live
