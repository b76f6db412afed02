/*
 * Drives the typed requests through a client that answers from a script, so the tests can look at
 * both directions: the request body that was built and the value made from the reply. ask() queues
 * one reply, makes the call and returns what the callback got. As the scripted client answers
 * inside request(), the result is there when the call returns and no event loop is needed.
 */
#include "core/live/service_requests.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/testing/envelopes.h"

namespace app::live {
namespace {

namespace pb = ::korvanelle::v1;
using Answer = std::optional<pb::Envelope>;

// Answers each request with the next scripted reply, at once, and keeps
// the requests.
struct ScriptedClient final : ServiceClient {
  // Taken from the front; once empty, a request gets nullopt, the same as no reply.
  std::deque<Answer> replies;
  std::vector<pb::Request> asked;
  void start() override {}
  void request(pb::Request r, ServiceClient::Reply done) override {
    asked.push_back(std::move(r));
    Answer next = replies.empty() ? Answer() : replies.front();
    // Popped before done runs, so a callback that asks again gets the next reply.
    if (!replies.empty()) replies.pop_front();
    done(std::move(next));
  }
};

// T is what the callback receives and is named at each call, as it cannot be deduced from the
// arguments. The call argument gets the recording callback and must pass it to the function under
// test.
template <typename T, typename Ask>
T ask(ScriptedClient& c, Answer reply, Ask call) {
  c.replies.push_back(std::move(reply));
  // An optional around T, even where T is one itself: a callback that delivered nullopt stays
  // distinct from one that never ran.
  std::optional<T> got;
  call([&](T v) { got = std::move(v); });
  EXPECT_TRUE(got) << "no callback";
  return got ? std::move(*got) : T{};
}

TEST(ServiceRequests, CommandsAreTrueOnlyForAnAnswerWithoutAnError) {
  pb::Envelope ackWithEmptyLegacyError = testing::ackReply();
  ackWithEmptyLegacyError.mutable_response()->set_error("");
  // An envelope that holds a request has no response, so responseOf treats it like silence.
  pb::Envelope request;
  *request.mutable_request() = pb::Request();
  const struct {
    const char* name;
    Answer reply;
    bool ok;
  } rows[] = {
      {"ack, empty legacy error", ackWithEmptyLegacyError, true},
      {"error detail without a message", testing::errorReply(""), false},
      {"no reply", std::nullopt, false},
      {"not a response", request, false},
  };
  for (const auto& row : rows) {
    // A new client for each row, so that asked holds exactly this row's request.
    ScriptedClient c;
    EXPECT_EQ(ask<bool>(c, row.reply,
                        [&](auto done) { send(c, link::command::PauseMonitoring{}, done); }),
              row.ok)
        << row.name;
    ASSERT_EQ(c.asked.size(), 1u);
    EXPECT_TRUE(c.asked[0].has_pause_monitoring());
  }
}

TEST(ServiceRequests, SettingsUpdatesTellStoredRefusedAndUnanswered) {
  ScriptedClient c;
  pb::Envelope stored;
  // The update sends a default section, so the 500 checked below can only have come from the
  // reply.
  stored.mutable_response()->mutable_config()->mutable_monitoring()->set_interval_ms(500);
  // One generic call serves the four replies below, as ask supplies the callback.
  auto update = [&](auto done) {
    updateSettings(c, link::command::UpdateMonitoring{pb::MonitoringConfig()}, done);
  };
  SettingsReply r = ask<SettingsReply>(c, stored, update);
  EXPECT_EQ(r.kind, SettingsReply::Kind::stored);
  ASSERT_TRUE(r.config);
  EXPECT_EQ(r.config->monitoring().interval_ms(), 500u);
  EXPECT_TRUE(c.asked.back().update_settings().patch().has_monitoring());

  r = ask<SettingsReply>(c, testing::ackReply(), update);  // an older service
  EXPECT_EQ(r.kind, SettingsReply::Kind::stored);
  EXPECT_FALSE(r.config);

  r = ask<SettingsReply>(c, testing::errorReply("port not allowed"), update);
  EXPECT_EQ(r.kind, SettingsReply::Kind::refused);
  EXPECT_EQ(r.error, "port not allowed");

  EXPECT_EQ(ask<SettingsReply>(c, std::nullopt, update).kind, SettingsReply::Kind::none);
}

TEST(ServiceRequests, RepliesBecomeValuesOrFallbacks) {
  ScriptedClient c;

  // Lists: a failure is not an empty list, and a reply of another kind is a
  // failure.
  pb::Envelope sessions;
  // Two entries, to show that both are kept and in the reply's order.
  sessions.mutable_response()->mutable_sessions()->add_sessions()->set_id("s1");
  sessions.mutable_response()->mutable_sessions()->add_sessions()->set_id("s2");
  auto gotSessions = ask<std::optional<std::vector<SessionSummary>>>(
      c, sessions, [&](auto done) { fetchSessions(c, 0, done); });
  ASSERT_TRUE(gotSessions);
  ASSERT_EQ(gotSessions->size(), 2u);
  EXPECT_EQ((*gotSessions)[1].id, "s2");
  EXPECT_TRUE(c.asked.back().has_get_sessions());

  // The sessions reply is used again here: a response is present, but without the incidents part.
  EXPECT_FALSE((ask<std::optional<std::vector<Incident>>>(
      c, sessions, [&](auto done) { fetchIncidents(c, 60'000, done); })));
  pb::Envelope noIncidents;
  // Calling the mutable accessor is enough to make the part present, with an empty list in it.
  noIncidents.mutable_response()->mutable_incidents();
  auto empty = ask<std::optional<std::vector<Incident>>>(
      c, noIncidents, [&](auto done) { fetchIncidents(c, 60'000, done); });
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(c.asked.back().get_incidents().window_ms(), 60'000u);
  EXPECT_FALSE((ask<std::optional<std::vector<Incident>>>(
      c, std::nullopt, [&](auto done) { fetchIncidents(c, 0, done); })));

  // Details without their main part count as no value.
  pb::Envelope bareIncident;
  // The detail is present and even has a sample, but its own incident is missing.
  bareIncident.mutable_response()->mutable_incident()->add_before()->set_ts(1);
  EXPECT_FALSE((ask<std::optional<IncidentDetail>>(
      c, bareIncident, [&](auto done) { fetchIncidentDetail(c, "i", done); })));
  pb::Envelope fullIncident;
  auto* d = fullIncident.mutable_response()->mutable_incident();
  d->mutable_incident()->set_id("i");
  d->add_during()->set_latency_ms(80);
  auto detail = ask<std::optional<IncidentDetail>>(
      c, fullIncident, [&](auto done) { fetchIncidentDetail(c, "i", done); });
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->incident.id, "i");
  ASSERT_EQ(detail->during.size(), 1u);
  EXPECT_EQ(detail->during[0].latencyMs, 80.0);
  EXPECT_EQ(c.asked.back().get_incident().id(), "i");

  pb::Envelope bareSession;
  // A marker makes the detail non-empty while its summary stays absent.
  bareSession.mutable_response()->mutable_session()->add_markers()->set_id("m");
  EXPECT_FALSE((ask<std::optional<SessionDetail>>(
      c, bareSession, [&](auto done) { fetchSessionDetail(c, "s", done); })));
  pb::Envelope fullSession;
  auto* sd = fullSession.mutable_response()->mutable_session();
  sd->mutable_summary()->set_id("s");
  auto* marker = sd->add_markers();
  marker->set_id("marker-1-0");
  marker->set_ts(5);
  marker->set_note("Felt lag");
  sd->add_incidents()->set_id("i");
  sd->add_timeline()->set_ts(3);
  auto session = ask<std::optional<SessionDetail>>(
      c, fullSession, [&](auto done) { fetchSessionDetail(c, "s", done); });
  ASSERT_TRUE(session);
  // Id, time and note have to come through together.
  EXPECT_EQ(session->markers, (std::vector<LagMarker>{{"marker-1-0", 5, "Felt lag"}}));
  EXPECT_EQ(session->incidents.size(), 1u);
  EXPECT_EQ(session->timeline.size(), 1u);
  EXPECT_EQ(c.asked.back().get_session().id(), "s");

  // Export: the path, also when empty; an error answer gives nothing.
  pb::Envelope exported;
  // Present but without a path: the answer is an empty string, not nullopt.
  exported.mutable_response()->mutable_export_result();
  EXPECT_EQ((ask<std::optional<std::string>>(c, exported,
                                             [&](auto done) { exportDiagnostics(c, done); })),
            std::string());
  // A copy of the reply that succeeded, with an error added, so the error makes the difference.
  pb::Envelope exportError = exported;
  exportError.mutable_response()->set_error("disk full");
  EXPECT_EQ((ask<std::optional<std::string>>(c, exportError,
                                             [&](auto done) { exportDiagnostics(c, done); })),
            std::nullopt);

  pb::Envelope report;
  report.mutable_response()->mutable_report()->set_uptime_pct(99);
  auto rep =
      ask<std::optional<NetworkReport>>(c, report, [&](auto done) { fetchReport(c, 24, done); });
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->uptimePct, 99.0);
  EXPECT_EQ(c.asked.back().get_report().window_hours(), 24u);

  pb::Envelope config;
  config.mutable_response()->mutable_config()->mutable_stream()->set_port(9000);
  auto cfg = ask<std::optional<pb::Config>>(c, config, [&](auto done) { fetchConfig(c, done); });
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->stream().port(), 9000u);
  EXPECT_TRUE(c.asked.back().has_get_settings());
  // The same acknowledgement that counts as stored for an update gives no value here, because a
  // fetch needs the configuration itself.
  EXPECT_FALSE((ask<std::optional<pb::Config>>(c, testing::ackReply(),
                                               [&](auto done) { fetchConfig(c, done); })));
}

}  // namespace
}  // namespace app::live
