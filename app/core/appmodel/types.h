// The application's own values for everything it shows about the service.
// Built from schema messages only at the border (core/link/convert.h); views never
// see a schema message. All types are plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class ConnectionState { healthy, degraded, incident };
enum class NetworkStateKind { healthy, unstable, down, recovering };
enum class EndpointProbeState { none, validating, reachable, unavailable };
// The party a session blames (the live verdict has its own, Verdict::CulpritTag).
enum class Culprit { local, ispOrUpstream, remoteService, dns, inconclusive, legacyOutside };
enum class IncidentClass { localNetwork, ispOrUpstream, dns, gateway, indeterminate, remoteService };
enum class SessionActivityKind { game, call, cloudGaming };
// Why the service measures nothing at all (none while it measures; `other`
// for a reason newer than this build).
enum class MeasureBlock { none, icmpNotPermitted, other };
// Where the held status comes from, as far as the application knows: the
// service (it sent it over a live link), nothing yet (no status since start
// or since the link was lost), or nothing because the service process is
// not running. Only a status from the service describes the network.
enum class StatusSource { service, connecting, serviceDown };

// "healthy", "degraded", "incident".
std::string_view rawText(ConnectionState s);
// The case whose raw text equals `raw` exactly (case-sensitive).
std::optional<ConnectionState> connectionStateFromRaw(std::string_view raw);

// Overlay size preference; the raw text is what the preferences store.
enum class OverlaySize { tiny, compact, expanded };
inline constexpr OverlaySize kAllOverlaySizes[] = {OverlaySize::tiny, OverlaySize::compact,
                                                   OverlaySize::expanded};
std::string_view rawText(OverlaySize s);
std::string_view title(OverlaySize s);  // "Tiny", "Compact", "Expanded"
std::optional<OverlaySize> overlaySizeFromRaw(std::string_view raw);

// Menu-bar metric preference.
enum class MenuBarMetric { ping, loss, none };
inline constexpr MenuBarMetric kAllMenuBarMetrics[] = {MenuBarMetric::ping, MenuBarMetric::loss,
                                                       MenuBarMetric::none};
std::string_view rawText(MenuBarMetric m);
std::string_view title(MenuBarMetric m);  // "Ping", "Packet loss", "Icon only"
std::optional<MenuBarMetric> menuBarMetricFromRaw(std::string_view raw);

// One set of link figures: milliseconds and per cent.
struct Metrics {
  std::optional<double> latencyMs;  // absent when the service reported none
  double jitterMs = 0;
  double lossPct = 0;

  bool operator==(const Metrics&) const = default;
  // The jitter of the replies, when there were any: nothing when no probe
  // of the window answered (loss 100 %), where the service still sends 0.
  std::optional<double> replyJitterMs() const {
    if (lossPct >= 100) return std::nullopt;
    return jitterMs;
  }
  // Equal as shown: whole milliseconds and tenths of a per cent (rounded
  // half away from zero); a latency present on one side only never is.
  bool isDisplayEqual(const Metrics& other) const;
};

struct Verdict {
  enum class CulpritTag { local, ispOrUpstream, remoteService, dns, inconclusive, legacyOutside };
  std::string text;
  CulpritTag culprit = CulpritTag::inconclusive;

  bool operator==(const Verdict&) const = default;
};

// The network in use.
struct NetworkContextInfo {
  enum class Kind { wifi, ethernet, other };
  Kind kind = Kind::other;
  std::string name;
  bool vpn = false;
  int64_t rssiDbm = 0;   // 0 when not reported
  int64_t noiseDbm = 0;  // 0 when not reported
  int64_t channel = 0;   // 0 when not reported
  double txRateMbps = 0;

  bool operator==(const NetworkContextInfo&) const = default;
  // The name, else "Wi-Fi" / "Ethernet" / "Other"; " + VPN" when tunnelled.
  std::string displayName() const;
};

// The service's complete live state as the application keeps it.
struct Status {
  ConnectionState state = ConnectionState::healthy;
  Metrics metrics;
  Verdict verdict;
  double confidence = 0;
  uint64_t uptimeMs = 0;
  bool monitoringPaused = false;
  bool serverPresent = false;
  std::string serverLabel;
  ConnectionState serverState = ConnectionState::healthy;
  Metrics serverMetrics;
  EndpointProbeState serverProbeState = EndpointProbeState::none;
  std::string daemonVersion;
  bool incidentActive = false;
  std::optional<NetworkContextInfo> network;
  NetworkStateKind netState = NetworkStateKind::healthy;
  int64_t health = 100;
  int64_t currentLossRun = 0;
  double ewmaLoss = 0;
  int64_t internetControlsUp = 0;
  int64_t internetControlsTotal = 0;
  MeasureBlock measureBlock = MeasureBlock::none;
  // Non-empty while the service's history store refuses writes ("disk full").
  std::string storeProblem;

  // Set by the application, never sent by the service.
  StatusSource source = StatusSource::service;
  // With serviceDown: why ("zr-daemon was not found next to Korvanelle", or
  // the last line the service wrote before it stopped).
  std::string sourceReason;

  // What the live model holds before the first status arrives: the source
  // is `connecting`, so nothing of it is shown as the network's.
  static Status initial();

  // The figures describe the network: the service sent them, it measures,
  // and monitoring is not paused.
  bool isMeasured() const;

  // The state shown: the worse of `state` and the network state's mapping
  // (unstable and recovering → degraded, down → incident).
  ConnectionState displayState() const;

  // Equality of what is displayed (the live model replaces its status only
  // when this is false). Deliberately not operator==: two statuses that are
  // display-equal may still differ in their raw figures.
  bool isDisplayEqual(const Status& other) const;
};

// One point of a live latency chart. Identity: ts.
struct Sample {
  uint64_t ts = 0;
  double value = 0;
  ConnectionState state = ConnectionState::healthy;
};

// One check behind an incident's classification. Identity: label.
struct EvidenceItem {
  std::string label;
  bool passed = false;
  bool operator==(const EvidenceItem&) const = default;
};

// One hop of a path trace. Identity: ttl.
struct PathHopInfo {
  int64_t ttl = 0;
  std::optional<std::string> addr;  // absent when the hop did not answer
  std::optional<double> rttMs;
  bool reachedTarget = false;
  // The hop answered that it has no route onward: the route ends here.
  bool unreachable = false;
  bool operator==(const PathHopInfo&) const = default;
};

// One incident. Identity: id.
struct Incident {
  std::string id;
  uint64_t startTs = 0;
  std::optional<uint64_t> endTs;  // absent while ongoing
  IncidentClass classification = IncidentClass::indeterminate;
  double confidence = 0;
  Metrics peak;
  Verdict verdict;
  std::vector<EvidenceItem> evidence;
  std::optional<NetworkContextInfo> network;
  std::vector<PathHopInfo> path;

  bool operator==(const Incident&) const = default;
  bool isOngoing() const { return !endTs.has_value(); }
  // Absent while ongoing; 0 when the end lies before the start.
  std::optional<uint64_t> durationMs() const;
};

// One stored sample around an incident or in a session timeline.
struct IncidentMeasurement {
  uint64_t ts = 0;
  double latencyMs = 0;
  double jitterMs = 0;
  double lossPct = 0;
  bool operator==(const IncidentMeasurement&) const = default;
};

struct IncidentDetail {
  Incident incident;
  std::vector<IncidentMeasurement> before;
  std::vector<IncidentMeasurement> during;
  std::vector<IncidentMeasurement> after;
  bool operator==(const IncidentDetail&) const = default;
};

// One realtime session the service recorded. Identity: id.
struct SessionSummary {
  std::string id;
  std::string appLabel;
  std::string bundleID;
  SessionActivityKind kind = SessionActivityKind::game;
  uint64_t startTs = 0;
  std::optional<uint64_t> endTs;  // absent while open
  bool enoughData = false;
  int64_t score = 0;
  double stablePct = 0;
  double medianLatencyMs = 0;
  double p95LatencyMs = 0;
  double peakLatencyMs = 0;
  double avgJitterMs = 0;
  double avgLossPct = 0;
  double peakLossPct = 0;
  int64_t incidentCount = 0;
  int64_t markerCount = 0;
  Culprit dominantCulprit = Culprit::inconclusive;
  std::string headline;
  std::string recommendation;
  std::optional<NetworkContextInfo> network;
  std::optional<int64_t> scoreDelta;

  bool operator==(const SessionSummary&) const = default;
  bool isActive() const { return !endTs.has_value(); }
  // End (or `nowMs` while open) minus start; 0 when the end is before the start.
  uint64_t durationMs(uint64_t nowMs) const;
  // The same with the current wall-clock time.
  uint64_t durationMs() const;
  // "—" without enough data; else "Excellent" (95+), "Good" (85+), "Fair" (70+), "Poor".
  std::string grade() const;
};

// A lag moment the user marked. Identity: id.
struct LagMarker {
  std::string id;
  uint64_t ts = 0;
  std::string note;
  bool operator==(const LagMarker&) const = default;
};

struct SessionDetail {
  SessionSummary summary;
  std::vector<IncidentMeasurement> timeline;
  std::vector<Incident> incidents;
  std::vector<LagMarker> markers;
  bool operator==(const SessionDetail&) const = default;
};

// The connection report over a window.
struct NetworkReport {
  struct Row {
    std::string name;
    NetworkContextInfo::Kind kind = NetworkContextInfo::Kind::other;
    int64_t sampleCount = 0;
    double avgLatencyMs = 0;
    double avgLossPct = 0;
    int64_t incidentCount = 0;
    bool operator==(const Row&) const = default;
    // The name, or "(unknown)" when it is empty.
    std::string id() const { return name.empty() ? "(unknown)" : name; }
  };
  struct HourPoint {
    uint64_t hourStartTs = 0;  // identity
    double avgLatencyMs = 0;
    double avgLossPct = 0;
    bool operator==(const HourPoint&) const = default;
  };

  uint64_t fromTs = 0;
  uint64_t toTs = 0;
  double uptimePct = 0;
  int64_t incidentCount = 0;
  int64_t incidentMinutes = 0;
  double avgLatencyMs = 0;
  double avgLossPct = 0;
  std::optional<uint64_t> worstHourStartTs;
  double worstHourLossPct = 0;
  std::vector<Row> networks;
  std::vector<HourPoint> trend;

  bool operator==(const NetworkReport&) const = default;
};

}  // namespace app
