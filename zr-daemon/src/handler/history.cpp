/*
 * Answers one history request by running its store query and packing the outcome into a response.
 * Kinds with a time span first turn the requested span and the retention into a window; the result
 * of the query is then moved into the matching body field, or acknowledged with a plain ack. A
 * failed query, a lookup without a row and a missing activity leave through error_response
 * instead. The kinds in is_history_request are the ones answer_history has a case for, so both
 * switches have to change together.
 */
#include "handler/history.h"

#include <optional>
#include <string>

#include "handler/responses.h"
#include "handler/windows.h"
#include "history/answers.h"

namespace zr::handler {

namespace {

using Body = pb::Request::BodyCase;

// The network context of the latest published status, if it has one.
std::optional<pb::NetworkContext> live_network(const HistoryContext& ctx) {
  // Before anything is published the pointer can be null, and a status can lack a network. Both
  // give nothing, and the session request still goes ahead.
  if (ctx.status && ctx.status->has_network()) return ctx.status->network();
  return std::nullopt;
}

}  // namespace

bool is_history_request(const pb::Request& request) {
  switch (request.body_case()) {
    case Body::kGetIncidents:
    case Body::kGetIncident:
    case Body::kSetRealtimeSession:
    case Body::kMarkLag:
    case Body::kGetSessions:
    case Body::kGetSession:
    case Body::kGetReport:
      return true;
    default:
      return false;
  }
}

// A subset of is_history_request: the incident list, the realtime session update and the lag
// marker are left out.
bool reads_samples(const pb::Request& request) {
  switch (request.body_case()) {
    case Body::kGetIncident:
    case Body::kGetSessions:
    case Body::kGetSession:
    case Body::kGetReport:
      return true;
    default:
      return false;
  }
}

pb::Response answer_history(const pb::Request& request, const HistoryContext& ctx) {
  // Read once up front because the error answers are built as separate responses and need the id
  // as well.
  const uint64_t id = request.id();
  pb::Response r;
  r.set_id(id);
  switch (request.body_case()) {
    case Body::kGetIncidents: {
      // This request states its window in milliseconds, while sessions and report state theirs in
      // hours.
      const uint64_t window = incidents_window_ms(request.get_incidents().window_ms(), ctx.retention_ms);
      auto list = history::incidents(ctx.store, window, ctx.now_ms);
      if (!list.ok()) return error_response(id, list.error().text());
      *r.mutable_incidents() = std::move(list).value();
      return r;
    }
    case Body::kGetIncident: {
      auto detail = history::incident(ctx.store, request.get_incident().id(), ctx.now_ms);
      if (!detail.ok()) return error_response(id, detail.error().text());
      // Two layers: the outer result says whether the store worked, the inner one whether the row
      // exists. The failure check has to come first, since a failed result holds no value to look
      // into.
      if (!*detail) return error_response(id, "incident not found");
      *r.mutable_incident() = std::move(**detail);
      return r;
    }
    case Body::kSetRealtimeSession: {
      // Without this check protobuf would hand over an empty default activity, which would go to
      // the store as if the client had sent it.
      if (!request.set_realtime_session().has_activity())
        return error_response(id, "missing realtime session activity");
      auto done = history::set_realtime_session(ctx.store, request.set_realtime_session().activity(),
                                                live_network(ctx), ctx.now_ms, ctx.pid);
      if (!done.ok()) return error_response(id, done.error().text());
      return ack_response(id);
    }
    case Body::kMarkLag: {
      auto marker = history::mark_lag(ctx.store, request.mark_lag().note(), ctx.now_ms);
      if (!marker.ok()) return error_response(id, marker.error().text());
      // The query worked but found no session to attach the marker to. On success the marker
      // itself is not sent back, only the ack.
      if (!*marker) return error_response(id, "no active realtime session");
      return ack_response(id);
    }
    case Body::kGetSessions: {
      const uint64_t window = sessions_window_ms(request.get_sessions().window_hours(), ctx.retention_ms);
      auto list = history::sessions(ctx.store, window, ctx.now_ms, ctx.kept);
      if (!list.ok()) return error_response(id, list.error().text());
      *r.mutable_sessions() = std::move(list).value();
      return r;
    }
    case Body::kGetSession: {
      auto detail = history::session(ctx.store, request.get_session().id(), ctx.now_ms, ctx.kept);
      if (!detail.ok()) return error_response(id, detail.error().text());
      if (!*detail) return error_response(id, "session not found");
      *r.mutable_session() = std::move(**detail);
      return r;
    }
    case Body::kGetReport: {
      const uint64_t window = report_window_ms(request.get_report().window_hours(), ctx.retention_ms);
      auto report = history::report(ctx.store, window, ctx.now_ms);
      if (!report.ok()) return error_response(id, report.error().text());
      *r.mutable_report() = std::move(report).value();
      return r;
    }
    default:
      // Reached for a request with no body too, so a caller that skips is_history_request still
      // gets an answer.
      return error_response(id, "not a history request");
  }
}

}  // namespace zr::handler
