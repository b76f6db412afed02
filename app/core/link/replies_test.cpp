/*
 * Round-trip tests: the reply builders turn a model value into a service message, the converters
 * of convert.h read it back, and the result must equal the value it started from. A field that one
 * direction drops is noticed only if the test gave it something other than its default, which is
 * why the values are filled so fully. Replies without a model value (ack, error, export path) are
 * checked through responseError or the message field.
 */
#include "core/link/replies.h"

#include <gtest/gtest.h>

#include "core/link/convert.h"
#include "core/link/handshake.h"

namespace app::link {
namespace {

// Values the schema carries exactly (32-bit figures, every enumeration).
Incident richIncident(IncidentClass c, Verdict::CulpritTag tag) {
  Incident i;
  i.id = "i-1";
  i.startTs = 1'700'000'000'000;
  i.endTs = 1'700'000'060'000;
  i.classification = c;
  i.confidence = 0.75;
  // The fractions used in these tests are sums of powers of two (180.5, 12.25), so a 32-bit float
  // holds them exactly; 0.1 would come back changed and break the equality.
  i.peak = Metrics{std::optional(180.5), 12.25, 30.0};
  i.verdict = Verdict{"Your provider is dropping packets", tag};
  i.evidence = {{"Router answers", true}, {"Internet answers", false}};
  i.network = NetworkContextInfo{NetworkContextInfo::Kind::wifi, "Home", true, -61, -90, 36, 866.5};
  PathHopInfo hop;
  hop.ttl = 2;
  hop.addr = "10.0.0.1";
  hop.rttMs = 4.5;
  hop.unreachable = true;
  // The second hop has empty optionals, which must come back empty and not as "" or 0.
  i.path = {hop, PathHopInfo{3, std::nullopt, std::nullopt, false, false}};
  return i;
}

TEST(Replies, ModelValuesComeBackAsTheServiceWouldSendThem) {
  using C = IncidentClass;
  using T = Verdict::CulpritTag;
  // The gateway class is paired with legacyOutside here and with local further down, so the tag
  // has to travel by itself and cannot be derived from the class.
  for (auto [c, tag] : {std::pair{C::localNetwork, T::local},
                        {C::ispOrUpstream, T::ispOrUpstream},
                        {C::dns, T::dns},
                        {C::gateway, T::legacyOutside},
                        {C::remoteService, T::remoteService},
                        {C::indeterminate, T::inconclusive}}) {
    const Incident i = richIncident(c, tag);
    EXPECT_EQ(incident(reply::incidentMessage(i)), i);
  }

  SessionSummary s;
  s.id = "s-1";
  s.appLabel = "Lab Game";
  s.bundleID = "lab-game";
  s.kind = SessionActivityKind::cloudGaming;
  s.startTs = 10;
  s.enoughData = true;
  s.score = 87;
  s.stablePct = 99.5;
  s.medianLatencyMs = 21;
  s.peakLossPct = 2.5;
  s.incidentCount = 1;
  s.markerCount = 2;
  s.dominantCulprit = Culprit::dns;
  s.headline = "Mostly smooth";
  s.scoreDelta = -4;
  const pb::Envelope list = reply::sessions({s});
  ASSERT_EQ(list.response().sessions().sessions_size(), 1);
  EXPECT_EQ(sessionSummary(list.response().sessions().sessions(0)), s);

  SessionDetail sd{s, {{1, 20.5, 1.5, 0}}, {richIncident(C::dns, T::dns)}, {{"m", 5, "Felt lag"}}};
  EXPECT_EQ(sessionDetail(reply::sessionDetail(sd).response().session()), sd);
  // The outer lists hold different samples and the middle one none, so a mix-up between the three
  // shows.
  IncidentDetail id{richIncident(C::gateway, T::local), {{1, 2, 3, 4}}, {}, {{9, 8, 7, 6}}};
  EXPECT_EQ(incidentDetail(reply::incidentDetail(id).response().incident()), id);

  NetworkReport r;
  r.fromTs = 1;
  r.toTs = 2;
  r.uptimePct = 99.25;
  r.worstHourStartTs = 3600000;
  r.networks = {{"Home", NetworkContextInfo::Kind::ethernet, 100, 20.5, 0.5, 1}};
  r.trend = {{3600000, 21.5, 0.25}};
  EXPECT_EQ(report(reply::report(r).response().report()), r);

  EXPECT_EQ(responseError(reply::ack().response()), std::nullopt);
  EXPECT_EQ(responseError(reply::error("port not allowed").response()), "port not allowed");
  EXPECT_EQ(reply::exportResult("/tmp/a.tar.gz").response().export_result().file_path(),
            "/tmp/a.tar.gz");
}

}  // namespace
}  // namespace app::link
