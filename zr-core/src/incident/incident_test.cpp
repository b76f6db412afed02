#include "incident/incident.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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
  stored.culprit = zr::model::CulpritCode::IspOrUpstream;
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

namespace {

// A bad tick whose verdict names its own figures, as the loss verdict does.
struct Step {
  float confidence;
  float loss;
  float latency = 0.0f;
  zr::model::CulpritCode culprit = zr::model::CulpritCode::Inconclusive;
};

Assessment judged(const Step& s) {
  Assessment a;
  char text[96];
  std::snprintf(text, sizeof text, "party %d losing %.0f%% at %.0f ms", static_cast<int>(s.culprit), s.loss,
                s.latency);
  a.verdict = text;
  a.culprit = s.culprit;
  a.confidence = s.confidence;
  a.severity = zr::model::Severity::Incident;
  a.incident_class = zr::model::IncidentKind::Indeterminate;
  a.evidence = {{"Router reachable", true}, {std::string(zr::model::kLossEvidenceLabel), !(s.loss > 2.0f)}};
  return a;
}

}  // namespace

// Which verdict an incident carries after a run of bad ticks (the first five
// open it).
TEST(IncidentDetector, VerdictNamesTheWorstReadingOfTheMostConfident) {
  using C = zr::model::CulpritCode;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Step carried;
  };
  const std::vector<Case> cases = {
      {"equal confidence: the loss it reached",
       {{0.4f, 3}, {0.4f, 3}, {0.4f, 3}, {0.4f, 3}, {0.4f, 3}, {0.4f, 40}, {0.4f, 100}, {0.4f, 60}},
       {0.4f, 100}},
      {"equal confidence and loss: the higher latency",
       {{0.4f, 10, 50}, {0.4f, 10, 50}, {0.4f, 10, 50}, {0.4f, 10, 50}, {0.4f, 10, 50}, {0.4f, 10, 80},
        {0.4f, 5, 300}},
       {0.4f, 10, 80}},
      {"worst of the run that opened it",
       {{0.4f, 3}, {0.4f, 10}, {0.4f, 40}, {0.4f, 20}, {0.4f, 5}},
       {0.4f, 40}},
      {"less confident never replaces",
       {{0.85f, 3}, {0.85f, 3}, {0.85f, 3}, {0.85f, 3}, {0.85f, 3}, {0.4f, 100}, {0.6f, 100}},
       {0.85f, 3}},
      {"more confident always replaces, even at lower figures",
       {{0.4f, 40}, {0.4f, 40}, {0.4f, 40}, {0.4f, 40}, {0.4f, 40}, {0.85f, 5}, {0.4f, 100}},
       {0.85f, 5}},
      {"another party at equal confidence does not replace",
       {{0.85f, 10, 0, C::IspOrUpstream}, {0.85f, 10, 0, C::IspOrUpstream}, {0.85f, 10, 0, C::IspOrUpstream},
        {0.85f, 10, 0, C::IspOrUpstream}, {0.85f, 10, 0, C::IspOrUpstream}, {0.85f, 100, 0, C::Local}},
       {0.85f, 10, 0, C::IspOrUpstream}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Feed f;
    zr::incident::IncidentOutcome last;
    for (const Step& s : c.steps) {
      auto out = f.tick(judged(s), s.latency, 1.0f, s.loss);
      if (out.kind != Kind::Nothing) last = out;
    }
    ASSERT_TRUE(f.d.is_open());
    const Assessment want = judged(c.carried);
    // What was last handed out for storing is what the detector holds.
    EXPECT_EQ(last.incident.verdict, want.verdict);
    EXPECT_EQ(f.d.open_incident()->verdict, want.verdict);
    EXPECT_EQ(f.d.open_incident()->confidence, want.confidence);
    EXPECT_EQ(f.d.open_incident()->culprit, want.culprit);
  }
}

TEST(IncidentDetector, AWorseReadingIsUpdatedOnlyWhenItsTextChanges) {
  Feed f;
  for (int i = 0; i < 5; ++i) f.tick(judged({0.4f, 40}), 0, 1, 40);
  // A less confident tick raises the peak above the verdict's reading.
  auto out = f.tick(judged({0.3f, 41}), 0, 1, 41);
  ASSERT_EQ(out.kind, Kind::Updated);
  EXPECT_EQ(out.incident.verdict, judged({0.4f, 40}).verdict);
  // Worse than the verdict's reading, below the peak, in the same words:
  // nothing to store.
  EXPECT_EQ(f.tick(judged({0.4f, 40.4f}), 0, 1, 40.4f).kind, Kind::Nothing);
  // Worse again, and the words change: stored though no peak rose.
  out = f.tick(judged({0.4f, 40.6f}), 0, 1, 40.6f);
  ASSERT_EQ(out.kind, Kind::Updated);
  EXPECT_EQ(out.incident.verdict, judged({0.4f, 41}).verdict);
  EXPECT_EQ(out.incident.peak.loss_pct, 41.0f);
}

// Once a bad tick failed the loss check, the incident's evidence keeps it
// failed, whichever verdict it carries and even across a restart.
TEST(IncidentDetector, LossCheckStaysFailedOnceFailed) {
  const auto loss_passed = [](const zr::incident::Incident& inc) {
    for (const auto& e : inc.evidence) {
      if (e.label == zr::model::kLossEvidenceLabel) return e.passed;
    }
    ADD_FAILURE() << "no loss check";
    return true;
  };
  Feed f;
  // Opened on a confident verdict judged before the loss passed the limit.
  f.tick(judged({0.85f, 1}), 0, 1, 1);
  zr::incident::IncidentOutcome out;
  for (int i = 0; i < 4; ++i) out = f.tick(judged({0.4f, 30}), 0, 1, 30);
  ASSERT_EQ(out.kind, Kind::Opened);
  EXPECT_EQ(out.incident.verdict, judged({0.85f, 1}).verdict);
  EXPECT_FALSE(loss_passed(out.incident));

  // An open incident whose loss passes only later: the less confident tick
  // that fails the check changes the evidence alone, and that is stored.
  Feed g;
  for (int i = 0; i < 5; ++i) g.tick(judged({0.85f, 1}), 0, 1, 1);
  ASSERT_TRUE(loss_passed(*g.d.open_incident()));
  out = g.tick(judged({0.4f, 1}), 0, 1, 1);
  EXPECT_EQ(out.kind, Kind::Nothing);
  Assessment failing = judged({0.4f, 1});
  failing.evidence[1].passed = false;
  out = g.tick(failing, 0, 1, 1);
  ASSERT_EQ(out.kind, Kind::Updated);
  EXPECT_FALSE(loss_passed(out.incident));
  EXPECT_EQ(out.incident.verdict, judged({0.85f, 1}).verdict);
  // A more confident verdict that passes it does not bring it back, nor
  // does closing.
  Assessment stronger = judged({0.9f, 1});
  out = g.tick(stronger, 0, 1, 1);
  EXPECT_EQ(out.incident.verdict, stronger.verdict);
  EXPECT_FALSE(loss_passed(out.incident));
  for (int i = 0; i < 8; ++i) out = g.tick(clear());
  ASSERT_EQ(out.kind, Kind::Closed);
  EXPECT_FALSE(loss_passed(out.incident));

  // The next incident starts afresh.
  for (int i = 0; i < 5; ++i) out = g.tick(judged({0.85f, 1}), 0, 1, 1);
  ASSERT_EQ(out.kind, Kind::Opened);
  EXPECT_TRUE(loss_passed(out.incident));

  // Restored with the check failed: a replacing verdict keeps it failed.
  Feed r;
  zr::incident::Incident stored;
  stored.id = "incident-5-1";
  stored.confidence = 0.4f;
  stored.evidence = failing.evidence;
  stored.peak.loss_pct = 50.0f;
  r.d.restore(stored);
  out = r.tick(judged({0.85f, 1}), 0, 1, 1);
  ASSERT_EQ(out.kind, Kind::Updated);
  EXPECT_FALSE(loss_passed(out.incident));
}

// A restored incident's verdict was judged on figures not stored: only a
// reading beyond its peaks replaces it at equal confidence.
TEST(IncidentDetector, RestoredVerdictGivesWayOnlyBeyondItsPeaks) {
  Feed f;
  zr::incident::Incident stored;
  stored.id = "incident-5-1";
  stored.verdict = judged({0.4f, 40}).verdict;
  stored.culprit = zr::model::CulpritCode::Inconclusive;
  stored.incident_class = zr::model::IncidentKind::Indeterminate;
  stored.confidence = 0.4f;
  stored.peak.loss_pct = 50.0f;
  f.d.restore(stored);
  f.tick(judged({0.4f, 45}), 0, 1, 45);
  EXPECT_EQ(f.d.open_incident()->verdict, judged({0.4f, 40}).verdict);
  const auto out = f.tick(judged({0.4f, 60}), 0, 1, 60);
  EXPECT_EQ(out.kind, Kind::Updated);
  EXPECT_EQ(out.incident.verdict, judged({0.4f, 60}).verdict);
}

namespace {

using zr::model::CulpritCode;
using zr::model::IncidentKind;

constexpr const char* kIspText =
    "Likely ISP or upstream issue \u2014 your router responds, but all 2 independent internet "
    "controls are unreachable.";
constexpr const char* kRouterText =
    "Likely local network or router issue \u2014 the default gateway stopped responding.";
constexpr const char* kWeakSignalText =
    "Likely your Wi-Fi signal \u2014 -75 dBm is weak. Moving closer to the router may fix it.";
constexpr const char* kLossText =
    "Connection is losing 12% of packets, but router, DNS, and the reference host still respond. "
    "The source is inconclusive.";

// The classifier's bad verdicts, with the evidence each comes with.
Assessment verdict(CulpritCode culprit, const char* text = nullptr) {
  Assessment a;
  a.culprit = culprit;
  a.severity = zr::model::Severity::Incident;
  a.evidence = {{"Router reachable", culprit != CulpritCode::Local},
                {"Internet reachable", culprit != CulpritCode::IspOrUpstream},
                {std::string(zr::model::kLossEvidenceLabel), culprit != CulpritCode::Inconclusive}};
  switch (culprit) {
    case CulpritCode::Local:
      a.verdict = text ? text : kRouterText;
      a.confidence = 0.85f;
      a.incident_class = IncidentKind::LocalNetwork;
      break;
    case CulpritCode::IspOrUpstream:
      a.verdict = kIspText;
      a.confidence = 0.85f;
      a.incident_class = IncidentKind::IspOrUpstream;
      break;
    default:
      a.verdict = kLossText;
      a.confidence = 0.4f;
      a.incident_class = IncidentKind::Indeterminate;
  }
  return a;
}

// `count` bad ticks of one verdict, each `gap_ms` after the one before.
struct Stretch {
  Assessment a;
  int count;
  uint64_t gap_ms = 200;
  float loss = 10.0f;
  float latency = 30.0f;
  float jitter = 2.0f;
};

// Feeds the runs in order; returns the last outcome handed out for storing.
zr::incident::IncidentOutcome feed(Feed& f, const std::vector<Stretch>& stretches,
                                   std::vector<zr::incident::IncidentOutcome>* all = nullptr) {
  zr::incident::IncidentOutcome last;
  for (const Stretch& r : stretches) {
    for (int i = 0; i < r.count; ++i) {
      f.now += r.gap_ms;
      auto out = f.d.observe(r.a, r.latency, r.jitter, r.loss, f.now);
      if (all) all->push_back(out);
      if (out.kind != Kind::Nothing) last = out;
    }
  }
  return last;
}

}  // namespace

// Which culprit an incident names after runs of bad ticks: the one whose
// confidence × duration adds up to most, not the first most confident.
TEST(IncidentDetector, NamesTheCulpritThatHeldForMostOfTheIncident) {
  struct Case {
    const char* name;
    std::vector<Stretch> stretches;
    CulpritCode culprit;
    const char* text;
  };
  const Assessment isp = verdict(CulpritCode::IspOrUpstream);
  const Assessment local = verdict(CulpritCode::Local);
  const Assessment loss = verdict(CulpritCode::Inconclusive);
  const std::vector<Case> cases = {
      {"a long run of one culprit after a short more confident one",
       {{isp, 5}, {loss, 30}},
       CulpritCode::Inconclusive,
       kLossText},
      {"the more confident wins an equally long run",
       {{loss, 10}, {isp, 10}},
       CulpritCode::IspOrUpstream,
       kIspText},
      {"durations weigh, not tick counts",
       {{isp, 5, 1000}, {local, 20, 100}},
       CulpritCode::IspOrUpstream,
       kIspText},
      {"a tie keeps the culprit already named",
       {{isp, 5}, {local, 5}},
       CulpritCode::IspOrUpstream,
       kIspText},
      {"a stalled tick weighs at most kMaxTickMs",
       {{local, 30}, {isp, 1, 3'600'000}},
       CulpritCode::Local,
       kRouterText},
      {"interleaved: the one that held most of the time",
       {{isp, 5}, {local, 3}, {isp, 1}, {local, 3}, {isp, 1}, {local, 3}, {isp, 1}},
       CulpritCode::Local,
       kRouterText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Feed f;
    const auto last = feed(f, c.stretches);
    ASSERT_TRUE(f.d.is_open());
    const auto& held = *f.d.open_incident();
    EXPECT_EQ(held.culprit, c.culprit);
    EXPECT_EQ(held.verdict, c.text);
    EXPECT_EQ(held.incident_class, verdict(c.culprit).incident_class);
    EXPECT_EQ(held.evidence, verdict(c.culprit).evidence);
    // What was last handed out for storing is what the detector holds.
    EXPECT_EQ(last.incident.culprit, held.culprit);
    EXPECT_EQ(last.incident.verdict, held.verdict);
  }
}

// Loss on the home side of the router: the router check fails on most bad
// ticks, the internet controls on a few, and an internet tick came first.
TEST(IncidentDetector, WeakSignalTextIsStoredWhenTheLocalNetworkHeld) {
  Feed f;
  const Assessment weak = verdict(CulpritCode::Local, kWeakSignalText);
  const Assessment isp = verdict(CulpritCode::IspOrUpstream);
  std::vector<zr::incident::IncidentOutcome> all;
  auto last = feed(f, {{isp, 5, 100, 100.0f, 0.0f}}, &all);
  ASSERT_EQ(last.kind, Kind::Opened);
  EXPECT_EQ(last.incident.verdict, kIspText);

  all.clear();
  for (int round = 0; round < 10; ++round) {
    feed(f, {{weak, 3, 100, 15.0f, 40.0f, 5.0f}, {isp, 1, 100, 100.0f, 0.0f}}, &all);
  }
  ASSERT_TRUE(f.d.is_open());
  const auto& held = *f.d.open_incident();
  EXPECT_EQ(held.verdict, kWeakSignalText);
  EXPECT_EQ(held.culprit, CulpritCode::Local);
  EXPECT_EQ(held.incident_class, IncidentKind::LocalNetwork);
  // Handed out once when the local network took the lead, and not again for
  // the internet ticks that followed, nor for the local ones that changed
  // nothing.
  size_t updates = 0;
  for (const auto& o : all) {
    if (o.kind != Kind::Updated) continue;
    ++updates;
    EXPECT_EQ(o.incident.verdict, kWeakSignalText);
  }
  EXPECT_EQ(updates, 1u);

  // The weak-signal reading replaces the plain router verdict of the same
  // culprit when it reads worse, and the plain one does not take it back.
  Feed g;
  feed(g, {{verdict(CulpritCode::Local), 5, 200, 10.0f}});
  last = feed(g, {{weak, 1, 200, 20.0f}});
  ASSERT_EQ(last.kind, Kind::Updated);
  EXPECT_EQ(last.incident.verdict, kWeakSignalText);
  EXPECT_EQ(feed(g, {{verdict(CulpritCode::Local), 3, 200, 15.0f}}).kind, Kind::Nothing);
  EXPECT_EQ(g.d.open_incident()->verdict, kWeakSignalText);
}

TEST(IncidentDetector, PeaksAreThoseOfTheCulpritItNames) {
  Feed f;
  const Assessment isp = verdict(CulpritCode::IspOrUpstream);
  const Assessment local = verdict(CulpritCode::Local);
  // Internet ticks lose everything and have no latency at all.
  auto last = feed(f, {{isp, 5, 200, 100.0f, 0.0f, 0.0f}});
  ASSERT_EQ(last.kind, Kind::Opened);
  EXPECT_EQ(last.incident.peak, (zr::incident::Peaks{std::nullopt, 0.0f, 100.0f}));

  // The local network takes over: its own worst figures, not the internet's.
  last = feed(f, {{local, 3, 200, 12.0f, 45.0f, 6.0f},
                  {local, 3, 200, 15.0f, 40.0f, 4.0f},
                  {isp, 1, 200, 100.0f, 0.0f, 0.0f}});
  ASSERT_EQ(last.kind, Kind::Updated);
  EXPECT_EQ(last.incident.culprit, CulpritCode::Local);
  EXPECT_EQ(last.incident.peak, (zr::incident::Peaks{45.0f, 6.0f, 15.0f}));
  // The evidence is the local verdict's: its loss check never failed.
  EXPECT_EQ(last.incident.evidence, local.evidence);

  // A local tick beyond its peaks rewrites them.
  last = feed(f, {{local, 1, 200, 20.0f, 30.0f, 1.0f}});
  ASSERT_EQ(last.kind, Kind::Updated);
  EXPECT_EQ(last.incident.peak, (zr::incident::Peaks{45.0f, 6.0f, 20.0f}));
}

// Read back by the store; the round trip is tested there (store/evidence_test).
TEST(EvidenceText, OneMarkedLinePerItem) {
  const std::vector<zr::model::EvidenceItem> items = {{"Router reachable", true}, {"DNS resolving", false}};
  EXPECT_EQ(zr::incident::evidence_text(items), "1|Router reachable\n0|DNS resolving");
}
