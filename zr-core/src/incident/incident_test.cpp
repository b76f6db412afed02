#include "incident/incident.h"

#include <gtest/gtest.h>

using zr::incident::IncidentDetector;
using Kind = zr::incident::IncidentOutcome::Kind;
using zr::model::Assessment;

namespace {

Assessment bad(float confidence = 0.85f, std::string verdict = "bad",
               zr::model::IncidentKind cls = zr::model::IncidentKind::IspOrUpstream) {
  Assessment a;
  a.verdict = std::move(verdict);
  a.culprit = zr::model::CulpritCode::IspOrUpstream;
  a.confidence = confidence;
  a.severity = zr::model::Severity::Incident;
  a.incident_class = cls;
  a.evidence = {{"Router reachable", true}};
  return a;
}

Assessment clear(zr::model::Severity severity = zr::model::Severity::Healthy) {
  Assessment a;
  a.verdict = "Monitoring controls are healthy.";
  a.confidence = 0.7f;
  a.severity = severity;
  return a;
}

// Feeds ticks 200 ms apart.
struct Feed {
  IncidentDetector d;
  uint64_t now = 10'000;
  zr::incident::IncidentOutcome tick(const Assessment& a, float l = 30.0f, float j = 2.0f, float p = 0.0f) {
    now += 200;
    return d.observe(a, l, j, p, now);
  }
};

}  // namespace

TEST(IncidentDetector, OpensOnFifthBadTickWithStartAtFirst) {
  Feed f;
  const uint64_t first = f.now + 200;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.tick(bad()).kind, Kind::Nothing);
  const auto out = f.tick(bad());
  ASSERT_EQ(out.kind, Kind::Opened);
  EXPECT_EQ(out.incident.start_ts, first);
  EXPECT_EQ(out.incident.id, "incident-" + std::to_string(first) + "-1");
  EXPECT_FALSE(out.incident.end_ts);
  EXPECT_TRUE(f.d.is_open());

  // Close it, then the next incident gets number 2.
  for (int i = 0; i < 8; ++i) f.tick(clear());
  const uint64_t second = f.now + 200;
  for (int i = 0; i < 4; ++i) f.tick(bad());
  EXPECT_EQ(f.tick(bad()).incident.id, "incident-" + std::to_string(second) + "-2");
}

TEST(IncidentDetector, ClearTickResetsTheBadRun) {
  Feed f;
  for (int i = 0; i < 4; ++i) f.tick(bad());
  f.tick(clear());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.tick(bad()).kind, Kind::Nothing);
  EXPECT_FALSE(f.d.is_open());
}

TEST(IncidentDetector, OpenedIncidentCarriesFirstMostConfidentVerdictAndWorstFigures) {
  Feed f;
  const float conf[] = {0.4f, 0.85f, 0.6f, 0.85f, 0.4f};
  const float loss[] = {10, 40, 20, 30, 5};
  const float lat[] = {0, 0, 120, 80, 0};
  zr::incident::IncidentOutcome out;
  for (int i = 0; i < 5; ++i) out = f.tick(bad(conf[i], "v" + std::to_string(i)), lat[i], 1.0f + i, loss[i]);
  ASSERT_EQ(out.kind, Kind::Opened);
  EXPECT_EQ(out.incident.verdict, "v1");
  EXPECT_EQ(out.incident.confidence, 0.85f);
  EXPECT_EQ(out.incident.peak, (zr::incident::Peaks{120.0f, 5.0f, 40.0f}));
}

TEST(IncidentDetector, WhileOpenOnlyRisesOrStrongerVerdictsRewrite) {
  Feed f;
  for (int i = 0; i < 5; ++i) f.tick(bad(0.6f, "first", zr::model::IncidentKind::Indeterminate), 30, 2, 10);
  ASSERT_TRUE(f.d.is_open());

  EXPECT_EQ(f.tick(bad(0.6f), 30, 2, 10).kind, Kind::Nothing);  // nothing rose, same confidence
  auto up = f.tick(bad(0.5f), 30, 2, 12);
  EXPECT_EQ(up.kind, Kind::Updated);
  EXPECT_EQ(up.incident.peak.loss_pct, 12.0f);
  EXPECT_EQ(up.incident.verdict, "first");

  up = f.tick(bad(0.85f, "stronger", zr::model::IncidentKind::None), 30, 2, 10);
  EXPECT_EQ(up.kind, Kind::Updated);
  EXPECT_EQ(up.incident.verdict, "stronger");
  // A replacing verdict without a class keeps the incident's class.
  EXPECT_EQ(up.incident.incident_class, zr::model::IncidentKind::Indeterminate);
}

TEST(IncidentDetector, ClosesOnEighthClearTickEndingAtTheFirst) {
  Feed f;
  for (int i = 0; i < 5; ++i) f.tick(bad());
  // Seven clear (severity 1 counts as clear), one bad, seven clear: still open.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f.tick(clear(zr::model::Severity::Degraded)).kind, Kind::Nothing);
  f.tick(bad());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f.tick(clear()).kind, Kind::Nothing);
  const uint64_t first_clear = f.now - 6 * 200;
  const auto out = f.tick(clear());
  ASSERT_EQ(out.kind, Kind::Closed);
  EXPECT_EQ(out.incident.end_ts, first_clear);
  EXPECT_FALSE(f.d.is_open());
  EXPECT_EQ(f.tick(clear()).kind, Kind::Nothing);
}

TEST(IncidentDetector, NoLatencyMeansNoPeakLatency) {
  Feed f;
  zr::incident::IncidentOutcome out;
  for (int i = 0; i < 5; ++i) out = f.tick(bad(), 0.0f, 0.0f, 100.0f);
  EXPECT_FALSE(out.incident.peak.latency_ms);
}

TEST(IncidentDetector, RestoredIncidentContinuesAndCloses) {
  Feed f;
  zr::incident::Incident stored;
  stored.id = "incident-5-1";
  stored.start_ts = 5;
  stored.confidence = 0.85f;
  stored.peak.loss_pct = 50.0f;
  f.d.restore(stored);
  EXPECT_TRUE(f.d.is_open());
  EXPECT_EQ(f.tick(bad(0.85f), 30, 2, 60).incident.id, "incident-5-1");
  zr::incident::IncidentOutcome out;
  for (int i = 0; i < 8; ++i) out = f.tick(clear());
  ASSERT_EQ(out.kind, Kind::Closed);
  EXPECT_EQ(out.incident.id, "incident-5-1");
  EXPECT_EQ(out.incident.peak.loss_pct, 60.0f);
}

// Read back by the store; the round trip is tested there (store/evidence_test).
TEST(EvidenceText, OneMarkedLinePerItem) {
  const std::vector<zr::model::EvidenceItem> items = {{"Router reachable", true}, {"DNS resolving", false}};
  EXPECT_EQ(zr::incident::evidence_text(items), "1|Router reachable\n0|DNS resolving");
}
