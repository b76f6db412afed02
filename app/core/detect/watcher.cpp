/*
 * Turns system snapshots into two reports: the detected application and the network target to
 * measure. Each poll filters the applications, gathers the public endpoints of their process
 * trees, scores the remaining candidates and picks one. A new target must win two polls in a row
 * before it becomes active, and an active one survives a limited number of misses, so brief
 * changes don't make the output flicker. Streaks, the pending target and the active target carry
 * that memory between polls.
 */
#include "core/detect/watcher.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/detect/address.h"
#include "core/detect/process_tree.h"

namespace app::detect {

Watcher::Watcher(std::string ownId) : ownId_(lowercase(ownId)) {}

// The first verdict for an id is kept, positive or negative, so markedGame matters only the first
// time the id is looked up.
std::optional<ActivityKind> Watcher::cachedKind(const std::string& lowerId, bool markedGame) {
  if (auto it = kindCache_.find(lowerId); it != kindCache_.end()) return it->second;
  if (nonRealtime_.count(lowerId)) return std::nullopt;
  auto kind = activityKind(lowerId, markedGame);
  if (kind) {
    kindCache_.emplace(lowerId, *kind);
  } else {
    nonRealtime_.insert(lowerId);
  }
  return kind;
}

void Watcher::poll(PlatformSnapshot& system) {
  const std::vector<RunningApp> apps = system.applications();
  const std::optional<int32_t> frontmost = system.frontmostPid();
  std::set<std::string, std::less<>> seenKeys;
  std::vector<Candidate> candidates;
  realtimeListed_ = false;

  for (const RunningApp& app : apps) {
    if (app.id.empty()) continue;
    const std::string id = lowercase(app.id);
    if ((!ownId_.empty() && id == ownId_) || isIgnored(id) || isLauncher(id)) continue;
    const bool marked = isGameApplication(app.desktopSaysGame, app.paths);
    const auto kind = cachedKind(id, marked);
    if (!kind) continue;
    // Set before the traffic checks below, so it is true even when the application doesn't become
    // a candidate.
    realtimeListed_ = true;

    std::string label;
    if (auto friendly = friendlyName(id)) {
      label = *friendly;
    } else {
      label = app.label.empty() ? app.id : app.label;
    }

    std::vector<Endpoint> kept;
    for (int32_t pid : processTree(app.pid, [&](int32_t p) { return system.childPids(p); })) {
      for (auto& e : system.remoteEndpoints(pid)) {
        if (isRoutablePublic(e.host)) kept.push_back(std::move(e));
      }
    }
    // Recorded before the application can be dropped, so streaks also grow for hosts of
    // non-candidates. The set counts several sockets to one host once per poll.
    for (const auto& e : kept) seenKeys.insert(id + "|" + e.host);

    std::optional<std::string> preferred;
    // Favours the host already being measured, so a small score change within the same application
    // doesn't switch targets.
    if (active_ && active_->label == label) preferred = active_->host;
    auto choice = bestEndpoint(kept, id, streaks_, preferred);

    const bool isFront = frontmost && *frontmost == app.pid;
    if (*kind != ActivityKind::game && !(choice && choice->hasMediaUDP)) continue;
    // A game in front stays listed without public endpoints, which is the one way a candidate gets
    // here with no choice.
    if (*kind == ActivityKind::game && kept.empty() && !isFront) continue;

    auto confidence = RealtimeDetection::Confidence::medium;
    if (choice && choice->hasMediaUDP &&
        (choice->hasTCPFallback || *kind == ActivityKind::game)) {
      confidence = RealtimeDetection::Confidence::high;
    }
    Candidate c;
    // A marked game in front with a 233-point endpoint gets 1200 + 120 + 233 = 1553.
    c.score = appScore(*kind, id, marked) + (isFront ? 120 : 0) + (choice ? choice->score : 0);
    c.detection.label = std::move(label);
    c.detection.bundleID = app.id;
    c.detection.kind = *kind;
    c.detection.confidence = confidence;
    c.detection.transportSummary =
        choice ? choice->transportSummary : std::string("Waiting for live network traffic");
    c.detection.endpointConfirmed = false;
    c.endpoint = std::move(choice);
    candidates.push_back(std::move(c));
  }

  // Keys seen this poll, each one longer; the rest are forgotten.
  StreakMap next;
  for (const auto& key : seenKeys) {
    int count = 0;
    if (auto it = streaks_.find(key); it != streaks_.end()) count = it->second;
    next.emplace(key, std::min(count + 1, kStreakCap));
  }
  // Replaced only after the scoring loop, so this poll was scored with the streaks of earlier
  // polls and a host seen for the first time earned nothing for it.
  streaks_ = std::move(next);

  if (candidates.empty()) {
    handleMissingCandidate();
    return;
  }
  const Candidate* best = &candidates.front();
  for (const auto& c : candidates) {
    if (c.score > best->score ||
        (c.score == best->score && c.detection.label < best->detection.label)) {
      best = &c;
    }
  }
  // The game is still shown, but with no host there is nothing to measure, and only the target
  // side counts a miss.
  if (!best->endpoint) {
    emitDetection(best->detection);
    handleMissingTargetOnly();
    return;
  }

  const ActiveTarget target{best->detection.label, best->endpoint->host,
                            best->endpoint->targetPort};
  RealtimeDetection confirmed = best->detection;
  confirmed.endpointConfirmed = true;
  // Seeing the active target again clears the misses and drops a half-confirmed rival, which then
  // has to start over.
  if (active_ && *active_ == target) {
    activeMisses_ = 0;
    pending_.reset();
    pendingPolls_ = 0;
    emitDetection(confirmed);
    return;
  }
  if (pending_ && *pending_ == target) {
    ++pendingPolls_;
  } else {
    pending_ = target;
    pendingPolls_ = 1;
  }
  // Reported as unconfirmed while the target is pending. On the second matching poll the target
  // goes out first, followed by the confirmed detection.
  emitDetection(best->detection);
  if (pendingPolls_ >= 2) {
    active_ = target;
    activeMisses_ = 0;
    pending_.reset();
    pendingPolls_ = 0;
    emitTarget(target);
    emitDetection(confirmed);
  }
}

// While a target is active, misses below the limit emit nothing, so the last detection stays up.
// Without an active target the detection is cleared at once.
void Watcher::handleMissingCandidate() {
  pending_.reset();
  pendingPolls_ = 0;
  if (active_) {
    if (++activeMisses_ < kTargetMissLimit) return;
    active_.reset();
    activeMisses_ = 0;
  }
  emitDetection(std::nullopt);
  emitTarget(std::nullopt);
}

// Leaves the detection alone, since poll has just emitted one, and withdraws only the target once
// the limit is reached.
void Watcher::handleMissingTargetOnly() {
  pending_.reset();
  pendingPolls_ = 0;
  if (!active_) return;
  if (++activeMisses_ < kTargetMissLimit) return;
  active_.reset();
  activeMisses_ = 0;
  emitTarget(std::nullopt);
}

void Watcher::emitTarget(const std::optional<ActiveTarget>& target) {
  const std::string key = target ? target->label + "|" + target->host + ":" +
                                       std::to_string(target->port)
                                 : std::string("<none>");
  // Repeats are suppressed by comparing label, host and port as one key. The key is stored before
  // the handler check, so a change made while no handler is set isn't sent later.
  if (lastTargetKey_ == key) return;
  lastTargetKey_ = key;
  if (!onTarget) return;
  if (target) {
    onTarget(target->label, target->host, target->port);
  } else {
    onTarget("", "", 0);
  }
}

void Watcher::emitDetection(const std::optional<RealtimeDetection>& detection) {
  if (detection == lastDetection_) return;
  lastDetection_ = detection;
  if (onDetection) onDetection(detection);
}

}  // namespace app::detect
