#include "main/harness/printing_client.h"

#include <type_traits>

namespace harness {

namespace cmd = app::link::command;

std::string describe(const app::link::Command& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::SetServerTarget>) {
          return "set_server_target label=" + c.label + " host=" + c.host +
                 " port=" + std::to_string(c.port);
        } else if constexpr (std::is_same_v<T, cmd::SetRealtimeSession>) {
          return "set_realtime_session " +
                 (c.detection ? "bundle=" + c.detection->bundleID : std::string("none")) +
                 " endpoint=" + c.endpointHost + ":" + std::to_string(c.endpointPort);
        } else if constexpr (std::is_same_v<T, cmd::MarkLag>) {
          return "mark_lag note=" + c.note;
        } else if constexpr (std::is_same_v<T, cmd::UpdateMonitoring>) {
          return "update_monitoring interval_ms=" + std::to_string(c.config.interval_ms());
        } else if constexpr (std::is_same_v<T, cmd::UpdateNotifications>) {
          return "update_notifications";
        } else if constexpr (std::is_same_v<T, cmd::UpdateGeneral>) {
          return "update_general";
        } else if constexpr (std::is_same_v<T, cmd::UpdateLogs>) {
          return "update_logs";
        } else if constexpr (std::is_same_v<T, cmd::SetNetworkContext>) {
          return "set_network_context kind=" + std::to_string(c.context.kind()) +
                 " name=" + c.context.name() + " vpn=" + (c.context.vpn() ? "true" : "false");
        } else if constexpr (std::is_same_v<T, cmd::UpdateCustomTarget>) {
          return "update_custom_target enabled=" + std::string(c.config.enabled() ? "true" : "false");
        } else if constexpr (std::is_same_v<T, cmd::UpdateStream>) {
          return "update_stream enabled=" + std::string(c.config.enabled() ? "true" : "false") +
                 " port=" + std::to_string(c.config.port());
        } else if constexpr (std::is_same_v<T, cmd::PauseMonitoring>) {
          return "pause";
        } else if constexpr (std::is_same_v<T, cmd::ResumeMonitoring>) {
          return "resume";
        } else {
          return "clear_history";
        }
      },
      command);
}

PrintingClient::PrintingClient(std::function<void(const std::string&)> say)
    : say_(std::move(say)) {}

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

void PrintingClient::send(app::link::Command command, Callback<bool> done) {
  std::string text = describe(command);
  say_("[send " + text + "]");
  link_.send(std::move(command), [this, text, done = std::move(done)](bool ok) {
    say_("[sent " + text + (ok ? " ok]" : " failed]"));
    if (done) done(ok);
  });
}

void PrintingClient::fetchConfig(Callback<std::optional<korvanelle::v1::Config>> done) {
  link_.fetchConfig([this, done = std::move(done)](std::optional<korvanelle::v1::Config> c) {
    say_(c ? "[config interval_ms=" + std::to_string(c->monitoring().interval_ms()) + "]"
           : std::string("[config: no answer]"));
    done(std::move(c));
  });
}

void PrintingClient::exportDiagnostics(Callback<std::optional<std::string>> done) {
  link_.exportDiagnostics(std::move(done));
}

void PrintingClient::fetchSessions(uint32_t windowHours,
                                   Callback<std::optional<std::vector<app::SessionSummary>>> done) {
  link_.fetchSessions(windowHours, std::move(done));
}

void PrintingClient::fetchIncidents(uint32_t windowMs,
                                    Callback<std::optional<std::vector<app::Incident>>> done) {
  link_.fetchIncidents(windowMs, std::move(done));
}

void PrintingClient::fetchReport(uint32_t windowHours,
                                 Callback<std::optional<app::NetworkReport>> done) {
  link_.fetchReport(windowHours, std::move(done));
}

void PrintingClient::fetchIncidentDetail(std::string id,
                                         Callback<std::optional<app::IncidentDetail>> done) {
  link_.fetchIncidentDetail(std::move(id), std::move(done));
}

void PrintingClient::fetchSessionDetail(std::string id,
                                        Callback<std::optional<app::SessionDetail>> done) {
  link_.fetchSessionDetail(std::move(id), std::move(done));
}

}  // namespace harness
