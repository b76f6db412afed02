// A socket client whose answers the test gives, in order, when it likes:
// every send and fetch is queued with its callback until the test answers
// it. Event slots are called by the test directly.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/live/service_client.h"

namespace app::testing {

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
  struct Pending {
    link::Command command;
    Callback<bool> done;
    // For a settings update: the answer's slot (then `done` is empty).
    Callback<live::SettingsReply> reply;
  };
  int starts = 0;
  std::vector<link::Command> sent;
  std::deque<Pending> sends;
  std::deque<Callback<std::optional<korvanelle::v1::Config>>> configFetches;
  std::deque<Callback<std::optional<std::vector<SessionSummary>>>> sessionFetches;
  std::deque<Callback<std::optional<std::vector<Incident>>>> incidentFetches;
  std::deque<Callback<std::optional<IncidentDetail>>> incidentDetails;

  void start() override { ++starts; }
  void send(link::Command c, Callback<bool> done) override {
    sent.push_back(c);
    sends.push_back({std::move(c), std::move(done), {}});
  }
  void updateSettings(link::Command c, Callback<live::SettingsReply> done) override {
    sent.push_back(c);
    sends.push_back({std::move(c), {}, std::move(done)});
  }
  void fetchConfig(Callback<std::optional<korvanelle::v1::Config>> done) override {
    configFetches.push_back(std::move(done));
  }
  void exportDiagnostics(Callback<std::optional<std::string>>) override {}
  void fetchSessions(uint32_t, Callback<std::optional<std::vector<SessionSummary>>> done) override {
    sessionFetches.push_back(std::move(done));
  }
  void fetchIncidents(uint32_t, Callback<std::optional<std::vector<Incident>>> done) override {
    incidentFetches.push_back(std::move(done));
  }
  void fetchReport(uint32_t, Callback<std::optional<NetworkReport>>) override {}
  void fetchIncidentDetail(std::string, Callback<std::optional<IncidentDetail>> done) override {
    incidentDetails.push_back(std::move(done));
  }
  void fetchSessionDetail(std::string, Callback<std::optional<SessionDetail>>) override {}

  // Every command of type T sent so far, oldest first.
  template <typename T>
  std::vector<T> sentOf() const {
    return commandsOf<T>(sent);
  }
  // Answers the oldest pending send of type T; a test failure when none is.
  // A settings update answered so is stored as sent, as far as the model
  // can tell (no configuration comes back), or not answered at all.
  template <typename T>
  void answer(bool ok) {
    if (ok) return reply<T>(live::SettingsReply{live::SettingsReply::Kind::stored, {}, {}}, true);
    reply<T>(live::SettingsReply{}, false);
  }
  // Answers the oldest pending send of type T with `r` (a plain send gets
  // `ok`).
  template <typename T>
  void reply(live::SettingsReply r, bool ok = true) {
    for (auto it = sends.begin(); it != sends.end(); ++it) {
      if (std::holds_alternative<T>(it->command)) {
        auto done = std::move(it->done);
        auto answerSlot = std::move(it->reply);
        sends.erase(it);
        if (done) done(ok);
        if (answerSlot) answerSlot(std::move(r));
        return;
      }
    }
    ADD_FAILURE() << "no pending send of that kind";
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
};

}  // namespace app::testing
