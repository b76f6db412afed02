/*
 * Passes requests to the service link and prints commands with their outcome on the way, while
 * events from the link are relayed to the slots of this object. A request is first turned into
 * text: with text it gets a "[send …]" line before it leaves and a "[sent …]" line when the reply
 * comes, without text it passes silently. Settings fetches take a path of their own that prints
 * the interval from the answer. In each case the caller's reply handler, if set, still gets the
 * envelope.
 */
#include "main/harness/printing_client.h"

#include "core/link/handshake.h"

namespace harness {

namespace pb = ::korvanelle::v1;

std::string describe(const pb::Request& r) {
  auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  switch (r.body_case()) {
    case pb::Request::kSetServerTarget: {
      const auto& t = r.set_server_target().target();
      return "set_server_target label=" + t.label() + " host=" + t.host() +
             " port=" + std::to_string(t.port());
    }
    case pb::Request::kSetRealtimeSession: {
      // The endpoint is appended even for an inactive session, so one with no host and port 0
      // reads "set_realtime_session none endpoint=:0".
      const auto& a = r.set_realtime_session().activity();
      return "set_realtime_session " +
             (a.active() ? "bundle=" + a.bundle_id() : std::string("none")) +
             " endpoint=" + a.endpoint_host() + ":" + std::to_string(a.endpoint_port());
    }
    case pb::Request::kMarkLag:
      return "mark_lag note=" + r.mark_lag().note();
    case pb::Request::kUpdateSettings: {
      // The first section found names the whole patch: one carrying both monitoring and stream
      // prints only as update_monitoring.
      const auto& p = r.update_settings().patch();
      if (p.has_monitoring()) {
        return "update_monitoring interval_ms=" + std::to_string(p.monitoring().interval_ms());
      }
      if (p.has_notifications()) return "update_notifications";
      if (p.has_general()) return "update_general";
      if (p.has_logs()) return "update_logs";
      if (p.has_custom_target())
        return "update_custom_target enabled=" + flag(p.custom_target().enabled());
      if (p.has_stream()) {
        return "update_stream enabled=" + flag(p.stream().enabled()) +
               " port=" + std::to_string(p.stream().port());
      }
      return "update_settings";
    }
    case pb::Request::kSetNetworkContext: {
      const auto& c = r.set_network_context().context();
      return "set_network_context kind=" + std::to_string(c.kind()) + " name=" + c.name() +
             " vpn=" + flag(c.vpn());
    }
    case pb::Request::kPauseMonitoring:
      return "pause";
    case pb::Request::kResumeMonitoring:
      return "resume";
    case pb::Request::kClearHistory:
      return "clear_history";
    default:
      // request() takes the empty text as "do not print", so a new command stays invisible until
      // it has a case here.
      return {};
  }
}

PrintingClient::PrintingClient(std::function<void(const std::string&)> say)
    : say_(std::move(say)) {}

// Each relay looks at its slot when the event arrives, so an empty slot just drops the event. The
// relays hold this, so the object must stay where it is once started; link_ starts last, when they
// are all in place.
void PrintingClient::start() {
  // The model filled this object's slots; the link calls them through here.
  link_.onStatus = [this](const app::Status& s, bool stale) {
    if (onStatus) onStatus(s, stale);
  };
  link_.onMeasurement = [this](double ms) {
    if (onMeasurement) onMeasurement(ms);
  };
  link_.onIncidents = [this](const std::vector<app::Incident>& l) {
    if (onIncidents) onIncidents(l);
  };
  link_.onIncidentActivity = [this] {
    if (onIncidentActivity) onIncidentActivity();
  };
  link_.onNetmonEvent = [this](const std::string& line) {
    if (onNetmonEvent) onNetmonEvent(line);
  };
  link_.onLinkChange = [this](app::link::ConnectionLink l) {
    if (onLinkChange) onLinkChange(l);
  };
  link_.start();
}

void PrintingClient::request(pb::Request request, Reply done) {
  using Envelope = std::optional<pb::Envelope>;
  if (request.has_get_settings()) {
    return link_.request(std::move(request), [this, done = std::move(done)](Envelope env) {
      const bool ok = env && env->has_response() && env->response().has_config();
      // The line is printed before env is moved into done. "No answer" also covers a response that
      // holds something other than a config.
      say_(ok ? "[config interval_ms=" +
                    std::to_string(env->response().config().monitoring().interval_ms()) + "]"
              : std::string("[config: no answer]"));
      if (done) done(std::move(env));
    });
  }
  // Built before the request is moved away; the reply closure keeps its own copy for the second
  // line.
  std::string text = describe(request);
  if (text.empty()) return link_.request(std::move(request), std::move(done));
  say_("[send " + text + "]");
  link_.request(std::move(request), [this, text, done = std::move(done)](Envelope env) {
    const bool ok = env && env->has_response() && !app::link::responseError(env->response());
    say_("[sent " + text + (ok ? " ok]" : " failed]"));
    if (done) done(std::move(env));
  });
}

}  // namespace harness
