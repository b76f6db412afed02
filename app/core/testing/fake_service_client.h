// A socket client whose answers the test gives, in order, when it likes:
// every request is queued with its reply until the test answers it. The
// commands are kept as the typed commands they came from, the fetches in a
// queue per kind that the test answers with model values (encoded as the
// service would reply). Event slots are called by the test directly.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/link/replies.h"
#include "core/link/requests.h"
#include "core/live/service_client.h"
#include "core/live/settings_answer.h"

namespace app::testing {

// The command a request body came from; nullopt for a query.
inline std::optional<link::Command> commandOf(const korvanelle::v1::Request& r) {
  namespace c = link::command;
  using R = korvanelle::v1::Request;
  switch (r.body_case()) {
    case R::kSetServerTarget: {
      const auto& t = r.set_server_target().target();
      return c::SetServerTarget{t.label(), t.host(), t.port()};
    }
    case R::kSetRealtimeSession: {
      const auto& a = r.set_realtime_session().activity();
      c::SetRealtimeSession out{std::nullopt, a.endpoint_label(), a.endpoint_host(),
                                a.endpoint_port()};
      if (a.active()) {
        RealtimeDetection d;
        d.label = a.app_label();
        d.bundleID = a.bundle_id();
        d.kind = a.kind() == korvanelle::v1::REALTIME_ACTIVITY_KIND_CALL
                     ? RealtimeDetection::ActivityKind::call
                 : a.kind() == korvanelle::v1::REALTIME_ACTIVITY_KIND_CLOUD_GAMING
                     ? RealtimeDetection::ActivityKind::cloudGaming
                     : RealtimeDetection::ActivityKind::game;
        d.confidence = a.confidence_level() == korvanelle::v1::DETECTION_CONFIDENCE_HIGH
                           ? RealtimeDetection::Confidence::high
                           : RealtimeDetection::Confidence::medium;
        out.detection = d;
      }
      return out;
    }
    case R::kMarkLag:
      return c::MarkLag{r.mark_lag().note()};
    case R::kSetNetworkContext:
      return c::SetNetworkContext{r.set_network_context().context()};
    case R::kPauseMonitoring:
      return c::PauseMonitoring{};
    case R::kResumeMonitoring:
      return c::ResumeMonitoring{};
    case R::kClearHistory:
      return c::ClearHistory{};
    case R::kUpdateSettings: {
      const auto& p = r.update_settings().patch();
      if (p.has_monitoring()) return c::UpdateMonitoring{p.monitoring()};
      if (p.has_notifications()) return c::UpdateNotifications{p.notifications()};
      if (p.has_general()) return c::UpdateGeneral{p.general()};
      if (p.has_logs()) return c::UpdateLogs{p.logs()};
      if (p.has_custom_target()) return c::UpdateCustomTarget{p.custom_target()};
      if (p.has_stream()) return c::UpdateStream{p.stream()};
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// The commands of type T among `sent`, oldest first.
template <typename T>
std::vector<T> commandsOf(const std::vector<link::Command>& sent) {
  std::vector<T> out;
  for (const auto& c : sent) {
    if (auto* v = std::get_if<T>(&c)) out.push_back(*v);
  }
  return out;
}

struct FakeServiceClient final : live::ServiceClient {
  template <typename T>
  using Callback = std::function<void(T)>;
  struct Pending {
    link::Command command;
    Reply done;
  };
  int starts = 0;
  std::vector<link::Command> sent;
  std::deque<Pending> sends;
  std::deque<Callback<std::optional<korvanelle::v1::Config>>> configFetches;
  std::deque<Callback<std::optional<std::vector<SessionSummary>>>> sessionFetches;
  std::deque<Callback<std::optional<std::vector<Incident>>>> incidentFetches;
  std::deque<Callback<std::optional<IncidentDetail>>> incidentDetails;

  void start() override { ++starts; }
  void request(korvanelle::v1::Request r, Reply done) override {
    using R = korvanelle::v1::Request;
    if (auto c = commandOf(r)) {
      sent.push_back(*c);
      sends.push_back({std::move(*c), std::move(done)});
      return;
    }
    switch (r.body_case()) {
      case R::kGetSettings:
        configFetches.push_back(encoded(std::move(done), link::reply::config));
        break;
      case R::kGetSessions:
        sessionFetches.push_back(encoded(std::move(done), link::reply::sessions));
        break;
      case R::kGetIncidents:
        incidentFetches.push_back(encoded(std::move(done), link::reply::incidents));
        break;
      case R::kGetIncident:
        incidentDetails.push_back(encoded(std::move(done), link::reply::incidentDetail));
        break;
      default:
        break;  // never answered
    }
  }

  // Every command of type T sent so far, oldest first.
  template <typename T>
  std::vector<T> sentOf() const {
    return commandsOf<T>(sent);
  }
  // Answers the oldest pending send of type T: accepted, or no answer at
  // all. A settings update accepted so is stored as sent, as far as the
  // model can tell (no configuration comes back).
  template <typename T>
  void answer(bool ok) {
    answerWith<T>(ok ? std::optional(link::reply::ack()) : std::nullopt);
  }
  // Answers the oldest pending send of type T as `r` says: what the service
  // stored, why it refused, or no answer.
  template <typename T>
  void reply(live::SettingsReply r) {
    using K = live::SettingsReply::Kind;
    if (r.kind == K::refused) return answerWith<T>(link::reply::error(r.error));
    if (r.kind == K::none) return answerWith<T>(std::nullopt);
    answerWith<T>(r.config ? link::reply::config(*r.config) : link::reply::ack());
  }
  template <typename T>
  bool pending() const {
    for (const auto& p : sends) {
      if (std::holds_alternative<T>(p.command)) return true;
    }
    return false;
  }
  // Answers the oldest fetch of `queue` with `value`.
  template <typename Q, typename V>
  static void pop(Q& queue, V value) {
    ASSERT_FALSE(queue.empty());
    auto done = std::move(queue.front());
    queue.pop_front();
    done(std::move(value));
  }

 private:
  template <typename T>
  void answerWith(std::optional<korvanelle::v1::Envelope> env) {
    for (auto it = sends.begin(); it != sends.end(); ++it) {
      if (std::holds_alternative<T>(it->command)) {
        auto done = std::move(it->done);
        sends.erase(it);
        if (done) done(std::move(env));
        return;
      }
    }
    ADD_FAILURE() << "no pending send of that kind";
  }
  // A fetch answered with a model value, as the service would reply it.
  template <typename T>
  static Callback<std::optional<T>> encoded(Reply done,
                                            korvanelle::v1::Envelope (*make)(const T&)) {
    return [done = std::move(done), make](std::optional<T> value) {
      if (done) done(value ? std::optional(make(*value)) : std::nullopt);
    };
  }
};

}  // namespace app::testing
