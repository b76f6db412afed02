/*
 * Each function builds one request and hands it to the client with a lambda that holds the
 * caller's callback. When the reply comes, the lambda passes it through responseOf, checks it and
 * gives the callback either a model value or the fallback. Commands judge a reply by its error,
 * the fetches by whether the wanted part is there, and the export by both.
 */
#include "core/live/service_requests.h"

#include <utility>

#include "core/link/convert.h"
#include "core/link/handshake.h"

namespace app::live {

namespace pb = ::korvanelle::v1;
using Envelope = std::optional<pb::Envelope>;

namespace {

// The reply's response, when one came.
const pb::Response* responseOf(const Envelope& env) {
  // The pointer refers into env, so it may be used only while env lives; the lambdas below are
  // done with it before they return.
  return env && env->has_response() ? &env->response() : nullptr;
}

}  // namespace

void send(ServiceClient& client, link::Command cmd, Callback<bool> done) {
  client.request(link::makeRequest(cmd, 0), [done = std::move(done)](Envelope env) {
    const pb::Response* r = responseOf(env);
    // An empty done is allowed here and in updateSettings; the fetches and the export call theirs
    // unchecked, so there it must be set.
    if (done) done(r && !link::responseError(*r));
  });
}

void updateSettings(ServiceClient& client, link::Command cmd, Callback<SettingsReply> done) {
  client.request(link::makeRequest(cmd, 0), [done = std::move(done)](Envelope env) {
    if (!done) return;
    const pb::Response* r = responseOf(env);
    // The default-built reply has kind none, which keeps silence apart from a refusal.
    if (!r) return done(SettingsReply{});
    if (auto error = link::responseError(*r)) {
      return done(SettingsReply{SettingsReply::Kind::refused, std::nullopt, std::move(*error)});
    }
    std::optional<pb::Config> stored;
    // A reply without a configuration still counts as stored; the empty optional says that the
    // held values are unknown.
    if (r->has_config()) stored = r->config();
    done(SettingsReply{SettingsReply::Kind::stored, std::move(stored), {}});
  });
}

void fetchConfig(ServiceClient& client, Callback<std::optional<pb::Config>> done) {
  pb::Request q;
  q.mutable_get_settings();
  client.request(std::move(q), [done = std::move(done)](Envelope env) {
    const pb::Response* r = responseOf(env);
    done(r && r->has_config() ? std::optional(r->config()) : std::nullopt);
  });
}

void exportDiagnostics(ServiceClient& client, Callback<std::optional<std::string>> done) {
  pb::Request q;
  q.mutable_export_diagnostics();
  client.request(std::move(q), [done = std::move(done)](Envelope env) {
    const pb::Response* r = responseOf(env);
    // The error is tested too, so a reply with both an error and an export result gives nullopt.
    if (r && !link::responseError(*r) && r->has_export_result()) {
      return done(r->export_result().file_path());
    }
    done(std::nullopt);
  });
}

void fetchSessions(ServiceClient& client, uint32_t windowHours,
                   Callback<std::optional<std::vector<SessionSummary>>> done) {
  pb::Request q;
  q.mutable_get_sessions()->set_window_hours(windowHours);
  client.request(std::move(q), [done = std::move(done)](Envelope env) {
    const pb::Response* r = responseOf(env);
    // A sessions part with no entries passes this test and ends as an empty list, not nullopt.
    if (!r || !r->has_sessions()) return done(std::nullopt);
    std::vector<SessionSummary> out;
    for (const auto& s : r->sessions().sessions()) out.push_back(link::sessionSummary(s));
    done(std::move(out));
  });
}

void fetchIncidents(ServiceClient& client, uint32_t windowMs,
                    Callback<std::optional<std::vector<Incident>>> done) {
  pb::Request q;
  q.mutable_get_incidents()->set_window_ms(windowMs);
  client.request(std::move(q), [done = std::move(done)](Envelope env) {
    const pb::Response* r = responseOf(env);
    if (!r || !r->has_incidents()) return done(std::nullopt);
    std::vector<Incident> out;
    for (const auto& i : r->incidents().incidents()) out.push_back(link::incident(i));
    done(std::move(out));
  });
}

void fetchReport(ServiceClient& client, uint32_t windowHours,
                 Callback<std::optional<NetworkReport>> done) {
  pb::Request q;
  q.mutable_get_report()->set_window_hours(windowHours);
  client.request(std::move(q), [done = std::move(done)](Envelope env) {
    const pb::Response* r = responseOf(env);
    done(r && r->has_report() ? std::optional(link::report(r->report())) : std::nullopt);
  });
}

void fetchIncidentDetail(ServiceClient& client, std::string id,
                         Callback<std::optional<IncidentDetail>> done) {
  pb::Request q;
  q.mutable_get_incident()->set_id(std::move(id));
  client.request(std::move(q), [done = std::move(done)](Envelope env) {
    const pb::Response* r = responseOf(env);
    // Two levels are tested: the reply must hold the detail, and the detail its incident. Protobuf
    // returns a default message for an absent one, which would otherwise pass for a real incident.
    if (!r || !r->has_incident() || !r->incident().has_incident()) return done(std::nullopt);
    done(link::incidentDetail(r->incident()));
  });
}

void fetchSessionDetail(ServiceClient& client, std::string id,
                        Callback<std::optional<SessionDetail>> done) {
  pb::Request q;
  q.mutable_get_session()->set_id(std::move(id));
  client.request(std::move(q), [done = std::move(done)](Envelope env) {
    const pb::Response* r = responseOf(env);
    // The same two levels as for an incident, with the summary as the part that must be there.
    if (!r || !r->has_session() || !r->session().has_summary()) return done(std::nullopt);
    done(link::sessionDetail(r->session()));
  });
}

}  // namespace app::live
