// The watcher's decisions, one poll at a time: which running application is
// the realtime one (classification, candidate rules, score, tie-break),
// which of its public hosts it uses, and when that endpoint becomes or stops
// being the confirmed one (hysteresis). Changes go out through two slots,
// each only when its value changed. Not thread-safe: one thread polls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/appmodel/realtime.h"
#include "core/detect/app_tables.h"
#include "core/detect/endpoint_choice.h"
#include "core/detect/snapshot.h"

namespace app::detect {

struct ActiveTarget {
  std::string label;
  std::string host;
  uint32_t port = 0;
  bool operator==(const ActiveTarget&) const = default;
};

struct Candidate {
  int64_t score = 0;
  RealtimeDetection detection;  // endpointConfirmed false
  std::optional<EndpointChoice> endpoint;
};

constexpr int kStreakCap = 30;
constexpr int kTargetMissLimit = 4;

class Watcher {
 public:
  // `ownId` joins the ignored ids (the application's own id).
  explicit Watcher(std::string ownId = {});

  // The confirmed endpoint changed: label, host, port; two empty texts and 0
  // when there is none.
  std::function<void(const std::string&, const std::string&, uint32_t)> onTarget;
  // The detection changed; none when no realtime application runs.
  std::function<void(const std::optional<RealtimeDetection>&)> onDetection;

  void poll(PlatformSnapshot& system);

  // Whether another poll of the same applications could decide anything
  // else: an application of a realtime kind was listed in the last poll
  // (its traffic is read at every poll), or a target is confirmed or
  // pending (the hysteresis counts polls). False lets the caller sleep
  // until the list of applications changes.
  bool needsPolls() const { return realtimeListed_ || active_.has_value() || pending_.has_value(); }

  // For tests and the trace: the state the hysteresis keeps.
  const StreakMap& endpointStreaks() const { return streaks_; }
  const std::optional<ActiveTarget>& activeTarget() const { return active_; }
  const std::optional<ActiveTarget>& pendingTarget() const { return pending_; }
  int activeTargetMissingPolls() const { return activeMisses_; }

 private:
  std::optional<ActivityKind> cachedKind(const std::string& lowerId, bool markedGame);
  void handleMissingCandidate();
  void handleMissingTargetOnly();
  void emitTarget(const std::optional<ActiveTarget>& target);
  void emitDetection(const std::optional<RealtimeDetection>& detection);

  std::string ownId_;
  std::optional<std::string> lastTargetKey_;
  std::optional<RealtimeDetection> lastDetection_;
  std::optional<ActiveTarget> pending_;
  int pendingPolls_ = 0;
  std::optional<ActiveTarget> active_;
  int activeMisses_ = 0;
  StreakMap streaks_;
  bool realtimeListed_ = false;
  // Per lowercased id, never forgotten: its kind, or that it has none.
  std::map<std::string, ActivityKind, std::less<>> kindCache_;
  std::set<std::string, std::less<>> nonRealtime_;
};

}  // namespace app::detect
