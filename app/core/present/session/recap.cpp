/*
 * Maps a session summary, its lag markers and its incidents to the texts and colour tokens of a
 * recap. The functions work from their arguments and keep nothing between calls. insights takes
 * its middle row from culpritText, and markerRow chains nearestSample and markerFigures to attach
 * the closest measurement to a marked moment.
 */
#include "core/present/session/recap.h"

#include "core/present/session/score.h"
#include "core/text/cformat.h"

namespace app::present::session {

RecapState recapState(bool haveDetail, bool fetchPending) {
  if (haveDetail) return RecapState::ready;
  return fetchPending ? RecapState::loading : RecapState::failed;
}

std::string statusLine(const SessionSummary& s) {
  return s.isActive() ? std::string("Session live") : s.grade();
}

std::optional<ChangeLine> changeLine(const SessionSummary& s) {
  if (!s.scoreDelta || *s.scoreDelta == 0) return std::nullopt;
  const int64_t d = *s.scoreDelta;
  // to_string writes the minus sign itself, so a sign is added for gains alone.
  return ChangeLine{(d > 0 ? "+" : "") + std::to_string(d) + " vs previous session",
                    d > 0 ? Token::green : Token::amber};
}

std::array<Tile, 3> tiles(const SessionSummary& s) {
  if (!s.enoughData) {
    return {Tile{"STABLE", std::string(kNoData)}, Tile{"P95 PING", std::string(kNoData)},
            Tile{"LOSS", std::string(kNoData)}};
  }
  // Stable and loss are rounded while P95 is cut, so 99.96 reads "100.0%" and 41.9 reads "41ms".
  return {Tile{"STABLE", text::fixedWith(s.stablePct, 1, "%")},
          Tile{"P95 PING", text::averageLatencyWith(s.p95LatencyMs, "ms")},
          Tile{"LOSS", text::fixedWith(s.avgLossPct, 1, "%")}};
}

std::string_view culpritText(Culprit c) {
  switch (c) {
    case Culprit::local: return "Evidence points to Wi-Fi, Ethernet, or your router.";
    case Culprit::ispOrUpstream:
      return "Your router remained reachable while independent internet controls failed.";
    case Culprit::remoteService:
    case Culprit::legacyOutside:
      return "Your local network remained healthy while the remote path degraded.";
    case Culprit::dns: return "Connectivity remained available, but name resolution failed.";
    case Culprit::inconclusive: break;
  }
  // Reached by inconclusive and by a value that matches no case; having no default lets compilers
  // warn about an enumerator left out.
  return "The evidence does not support one specific culprit yet.";
}

std::array<Insight, 3> insights(const SessionSummary& s) {
  return {Insight{"WHAT HAPPENED", "waveform.path.ecg", s.headline},
          Insight{"WHY", "scope", std::string(culpritText(s.dominantCulprit))},
          Insight{"WHAT TO DO", "arrow.up.forward.circle", s.recommendation}};
}

std::optional<size_t> nearestSample(const std::vector<IncidentMeasurement>& timeline, uint64_t ts) {
  std::optional<size_t> best;
  uint64_t bestGap = 0;
  for (size_t i = 0; i < timeline.size(); ++i) {
    const uint64_t t = timeline[i].ts;
    // The smaller time is taken from the larger because unsigned subtraction would otherwise wrap
    // and make a close sample look far away.
    const uint64_t gap = t > ts ? t - ts : ts - t;
    // The strict comparison keeps the first of equal gaps: for 1500 between 1000 and 2000 both
    // gaps are 500 and index 0 stays. The full scan means the list need not be sorted.
    if (!best || gap < bestGap) {
      best = i;
      bestGap = gap;
    }
  }
  return best;
}

// The colour comes from the uncut loss: 1.99 reads "1% loss" in textLabel, while 2.0 turns
// redSoft.
MarkerFigures markerFigures(const IncidentMeasurement& sample) {
  return MarkerFigures{text::averageLatencyWith(sample.latencyMs, "ms") + " \u00b7 " +
                           text::truncatedWith(sample.lossPct, "% loss"),
                       sample.lossPct >= 2.0 ? Token::redSoft : Token::textLabel};
}

MarkerRow markerRow(const LagMarker& m, const std::vector<IncidentMeasurement>& timeline,
                    const TimeText& tt) {
  MarkerRow row{tt.mediumTime(m.ts), std::nullopt};
  if (auto i = nearestSample(timeline, m.ts)) row.figures = markerFigures(timeline[*i]);
  return row;
}

IssueRow issueRow(const Incident& i, const TimeText& tt) {
  return IssueRow{i.verdict.text, tt.mediumTime(i.startTs)};
}

}  // namespace app::present::session
