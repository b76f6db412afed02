/*
 * Builds repeatable incidents and sessions from a start time in milliseconds, with no random or
 * clock input. The detail builders call the matching incident builder and add measurement series
 * around its start. The list builders take these same values and overwrite a few fields to get
 * variants, so a change to a base builder shows up in the lists too. Times before the start are
 * found by unsigned subtraction, so the start or `now` passed in must be larger than the offsets
 * used.
 */
#include "gui/testing/panel_fixtures.h"

#include <cmath>

namespace app::gui::testing {

namespace {

// As stored: a 32-bit float widened again.
double f32(double v) { return static_cast<double>(static_cast<float>(v)); }

// A silent hop passes nullopt for both address and time. A time that is present is narrowed
// through f32, so it equals a value that has been through storage.
PathHopInfo hop(int64_t ttl, std::optional<std::string> addr, std::optional<double> rtt,
                bool target = false) {
  return PathHopInfo{ttl, std::move(addr), rtt ? std::optional<double>(f32(*rtt)) : std::nullopt,
                     target};
}

// The third value is derived as a tenth of the latency, so a latency of 380 gives 38.
IncidentMeasurement sample(uint64_t ts, double latency, double loss) {
  return IncidentMeasurement{ts, f32(latency), f32(latency / 10), f32(loss)};
}

// A small repeatable wobble, 0..1.
double wobble(uint64_t i) {
  // The sine and cosine product stays within -1..1, so the result stays within 0..1; index 0 gives
  // exactly 0.5. It depends on the index alone, which keeps every run identical.
  return 0.5 + 0.5 * std::sin(static_cast<double>(i) * 0.37) * std::cos(static_cast<double>(i) * 0.11);
}

}  // namespace

Incident providerOutage(std::string id, uint64_t start) {
  Incident i;
  i.id = std::move(id);
  i.startTs = start;
  // The detail builder's five during samples, 4 s apart, end exactly here; change the two
  // together.
  i.endTs = start + 20'000;
  i.classification = IncidentClass::ispOrUpstream;
  i.confidence = f32(0.29);
  i.peak = Metrics{f32(412.6), f32(88.1), 100};
  i.verdict.text =
      "Your router kept answering while both internet controls went silent: the outage was at "
      "your provider.";
  i.verdict.culprit = Verdict::CulpritTag::ispOrUpstream;
  i.evidence = {{"Router answered within 3 ms", true},
                {"Internet control A did not answer", false},
                {"Internet control B did not answer", false}};
  i.network = NetworkContextInfo{NetworkContextInfo::Kind::wifi, "Home Fibre 5G", false, -61, -92, 36, 866};
  i.path = {hop(1, "192.168.1.1", 2.4), hop(2, "100.64.0.1", 9.8), hop(3, std::nullopt, std::nullopt),
            hop(4, std::nullopt, std::nullopt), hop(5, std::nullopt, std::nullopt)};
  return i;
}

IncidentDetail providerOutageDetail(std::string id, uint64_t start) {
  IncidentDetail d;
  d.incident = providerOutage(std::move(id), start);
  const double before[] = {0, 0, 0.5, 0, 0, 1, 0, 0, 0, 0.5, 2, 6};
  const double during[] = {45, 100, 100, 100, 70};
  const double after[] = {18, 6, 2, 0.5, 0, 0, 0, 0};
  // Each loop adds its step before using ts. Starting 60 s early therefore puts the first sample
  // at start - 55 s and the twelfth at start itself. The during samples then run from start + 4 s
  // to start + 20 s, and the after samples from start + 25 s to start + 60 s.
  uint64_t ts = start - 12 * 5'000;
  // Latency rises with loss here: the last sample, with loss 6, has latency 30.
  for (double loss : before) d.before.push_back(sample(ts += 5'000, 24 + loss, loss));
  for (double loss : during) d.during.push_back(sample(ts += 4'000, 380, loss));
  for (double loss : after) d.after.push_back(sample(ts += 5'000, 26 + loss, loss));
  return d;
}

Incident routerFlap(std::string id, uint64_t start) {
  Incident i;
  i.id = std::move(id);
  i.startTs = start;
  i.endTs = start + 3'800;
  i.classification = IncidentClass::localNetwork;
  i.confidence = f32(0.85);
  i.peak = Metrics{std::nullopt, 0, 100};
  i.verdict.text =
      "Likely local network or router issue \u2014 the default gateway stopped responding.";
  i.verdict.culprit = Verdict::CulpritTag::local;
  i.evidence = {{"Router reachable", false},
                {"Internet reachable", false},
                {"Independent controls agreeing", true},
                {"DNS resolving", false},
                {"Packet loss within limits", false}};
  i.network = NetworkContextInfo{NetworkContextInfo::Kind::ethernet, "Wired", false, 0, 0, 0, 0};
  i.path = {hop(1, std::nullopt, std::nullopt), hop(2, std::nullopt, std::nullopt),
            hop(3, std::nullopt, std::nullopt), hop(4, "198.51.100.9", 12.7),
            hop(5, "192.0.2.77", 14.1),         hop(6, "203.0.113.1", 15.3, true)};
  return i;
}

IncidentDetail routerFlapDetail(std::string id, uint64_t start) {
  IncidentDetail d;
  d.incident = routerFlap(std::move(id), start);
  const double during[] = {40, 100, 100, 80};
  const double after[] = {30, 10, 0, 0, 0, 0, 0, 0, 0, 0};
  uint64_t ts = start - 10 * 2'000;
  for (int k = 0; k < 10; ++k) d.before.push_back(sample(ts += 2'000, 21, 0));
  // Ten steps of 2 s have already brought ts to start. Setting it again keeps the during series
  // anchored there if the count or step above changes.
  ts = start;
  for (double loss : during) d.during.push_back(sample(ts += 1'000, 21, loss));
  for (double loss : after) d.after.push_back(sample(ts += 2'000, 21 + loss, loss));
  return d;
}

Incident ongoingLoss(std::string id, uint64_t start) {
  Incident i;
  i.id = std::move(id);
  i.startTs = start;
  // No end time is set, which is what makes the incident ongoing, and the path stays empty.
  i.classification = IncidentClass::localNetwork;
  i.confidence = f32(0.8);
  i.peak = Metrics{f32(180.4), f32(41.2), f32(12.5)};
  i.verdict.text = "Packets are being lost between this computer and your router.";
  i.verdict.culprit = Verdict::CulpritTag::local;
  i.evidence = {{"Router lost 12% of echoes", false}, {"Internet controls answered", true}};
  i.network = NetworkContextInfo{NetworkContextInfo::Kind::wifi, "Cafe Guest", false, -74, 0, 0, 0};
  return i;
}

SessionSummary gameSession(std::string id, std::string label, uint64_t start, uint64_t length,
                           int64_t score) {
  SessionSummary s;
  s.id = std::move(id);
  s.appLabel = std::move(label);
  s.kind = SessionActivityKind::game;
  s.startTs = start;
  s.endTs = start + length;
  s.enoughData = true;
  s.score = score;
  // One threshold picks between two sets of figures and texts, and 90 itself belongs to the better
  // one: a score of 96 gives 99.2 here, 61 gives 93.4. The median, peaks, jitter and culprit don't
  // depend on the score.
  s.stablePct = f32(score >= 90 ? 99.2 : 93.4);
  s.medianLatencyMs = f32(22.5);
  s.p95LatencyMs = f32(score >= 90 ? 31.7 : 58.9);
  s.peakLatencyMs = f32(140);
  s.avgJitterMs = f32(3.1);
  s.avgLossPct = f32(score >= 90 ? 0.04 : 0.9);
  s.peakLossPct = f32(12);
  s.dominantCulprit = Culprit::local;
  s.headline = score >= 90 ? "Smooth from start to finish." : "A few lag spikes on your Wi-Fi.";
  s.recommendation = score >= 90 ? "Nothing to change: your connection held up."
                                 : "Move closer to the router or use a cable for ranked matches.";
  return s;
}

SessionDetail threeHourCall(std::string id, uint64_t start) {
  SessionDetail d;
  // A reference, so the fields below fill d in place and can be read back later in the function.
  SessionSummary& s = d.summary;
  s.id = std::move(id);
  s.appLabel = "Team/Voice & <Co>";
  s.kind = SessionActivityKind::call;
  s.startTs = start;
  s.endTs = start + 3 * kHourMs;
  s.enoughData = true;
  s.score = 74;
  s.scoreDelta = -5;
  s.stablePct = f32(96.4);
  s.medianLatencyMs = f32(27.5);
  s.p95LatencyMs = f32(41.9);
  s.peakLatencyMs = f32(420);
  s.avgJitterMs = f32(4.2);
  s.avgLossPct = f32(0.34);
  s.peakLossPct = f32(100);
  s.incidentCount = 2;
  s.markerCount = 3;
  s.dominantCulprit = Culprit::ispOrUpstream;
  s.headline = "Two drops at your provider broke up the call; the rest was steady.";
  s.recommendation =
      "If drops keep coming at this time of day, send your provider the incident reports.";

  // Two stretches of trouble: minutes 0 to 4 and minutes 100 to 103. The samples and the
  // incidents' end times both use these bounds, so the timeline agrees with the incidents.
  const uint64_t firstEnd = start + 4 * kMinuteMs;
  const uint64_t secondStart = start + 100 * kMinuteMs;
  const uint64_t secondEnd = secondStart + 3 * kMinuteMs;
  // The end is included: 10 800 000 ms in steps of 10 000 gives 1081 samples.
  for (uint64_t ts = start, i = 0; ts <= *s.endTs; ts += 10'000, ++i) {
    // The ends are excluded, so samples 0 to 23 and 600 to 617 are the troubled ones, and the
    // sample at firstEnd is calm again.
    const bool trouble = ts < firstEnd || (ts >= secondStart && ts < secondEnd);
    // Troubled latency lies in 160..400 and calm latency in 22..36.
    const double latency = trouble ? 160 + 240 * wobble(i) : 22 + 14 * wobble(i);
    // The shift by 7 keeps loss from moving in step with latency. Calm samples have no loss except
    // a 1 at multiples of 97, the first at sample 97, since sample 0 is in trouble.
    const double loss = trouble ? 8 + 30 * wobble(i + 7) : (i % 97 == 0 ? 1 : 0);
    d.timeline.push_back(sample(ts, latency, loss));
  }
  // The id parameter was moved from above, so the incident ids are built from s.id. This one
  // starts 2 minutes before the session and, with its end replaced, lasts 6 minutes instead of 20
  // s.
  Incident first = providerOutage(s.id + "-i1", start - 2 * kMinuteMs);
  first.endTs = firstEnd;
  Incident second = providerOutage(s.id + "-i2", secondStart);
  second.endTs = secondEnd;
  second.verdict.text = "Both internet controls stopped answering while the router stayed up.";
  d.incidents = {first, second};
  // Only the second marker falls in a troubled stretch, on sample 607, where loss is at least 8.
  // The others, on samples 210 and 900, sit at zero loss.
  d.markers = {{"marker-1", start + 35 * kMinuteMs, "Felt lag"},
               {"marker-2", secondStart + 70'000, "Felt lag"},
               {"marker-3", start + 150 * kMinuteMs, "Felt lag"}};
  return d;
}

// The oldest entry starts 50 hours back, so `now` must be at least 180 000 000 or the subtraction
// wraps.
std::vector<SessionSummary> sessionList(uint64_t now) {
  // Length and score are placeholders: the end is cleared to make the session live, and the score
  // is replaced afterwards. The texts were chosen for score 0, which is the same below-90 set that
  // 88 would get.
  SessionSummary live = gameSession("s-live", "Counter-Strike 2", now - 42 * kMinuteMs, 0, 0);
  live.endTs.reset();
  live.enoughData = true;
  live.score = 88;
  SessionSummary noData = gameSession("s-short", "Rocket League", now - 5 * kHourMs, 50'000, 0);
  noData.enoughData = false;
  // Only the summary is kept. The call starts 9 hours back and ends 6 hours back, so it sorts by
  // its start like the rest.
  SessionSummary call = threeHourCall("s-call", now - 9 * kHourMs).summary;
  SessionSummary cloud = gameSession("s-cloud", "GeForce NOW", now - 30 * kHourMs, 95 * kMinuteMs, 61);
  cloud.kind = SessionActivityKind::cloudGaming;
  return {live,
          gameSession("s-ranked", "Valorant", now - 3 * kHourMs, 38 * kMinuteMs, 96),
          noData,
          call,
          cloud,
          gameSession("s-old", "Dota 2", now - 50 * kHourMs, 61 * kMinuteMs, 90)};
}

std::vector<Incident> incidentList(uint64_t now) {
  // The variants keep the outage's verdict, evidence, network and path; only the fields assigned
  // below differ.
  Incident dns = providerOutage("i-dns", now - 6 * kHourMs);
  dns.classification = IncidentClass::dns;
  // Just under one second, the edge case for showing a duration.
  dns.endTs = dns.startTs + 999;
  dns.peak = Metrics{std::nullopt, 0, f32(2.5)};
  Incident router = providerOutage("i-router", now - 27 * kHourMs);
  router.classification = IncidentClass::gateway;
  // 3 725 000 ms is 1 h 2 min 5 s, so hours, minutes and seconds are all non-zero.
  router.endTs = router.startTs + 3'725'000;
  return {ongoingLoss("i-now", now - 95'000), providerOutage("i-isp", now - 2 * kHourMs), dns,
          router};
}

}  // namespace app::gui::testing
