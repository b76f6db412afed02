#include "handler/history.h"

#include <string>

#include "handler/responses.h"

namespace handler {

namespace {

using Body = pb::Request::BodyCase;

pb::Response not_yet(const pb::Request& request, const char* kind) {
  return error_response(request.id(), std::string(kind) + " is not available yet");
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

pb::Response answer_history(const pb::Request& request, const HistoryContext& ctx) {
  (void)ctx;
  // Windows for these kinds: incidents_window_ms, sessions_window_ms and
  // report_window_ms (handler/windows.h) with ctx.retention_ms.
  switch (request.body_case()) {
    case Body::kGetIncidents: return not_yet(request, "get_incidents");
    case Body::kGetIncident: return not_yet(request, "get_incident");
    case Body::kSetRealtimeSession:
      if (!request.set_realtime_session().has_activity())
        return error_response(request.id(), "missing realtime session activity");
      return not_yet(request, "set_realtime_session");
    case Body::kMarkLag: return not_yet(request, "mark_lag");
    case Body::kGetSessions: return not_yet(request, "get_sessions");
    case Body::kGetSession: return not_yet(request, "get_session");
    case Body::kGetReport: return not_yet(request, "get_report");
    default: return error_response(request.id(), "not a history request");
  }
}

}  // namespace handler
