// The live model wired to fakes, for tests of the model and of anything
// that reads it: a fake socket client (made at connect()), a fake watcher
// and network source, an in-memory preference store and a hand-set clock.
// The watchdog timer never fires by itself (tests call checkForStall), the
// reconciliation retries at once and a position is saved 20 ms after the
// last move.
#pragma once

#include <QCoreApplication>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/testing/fake_clock.h"
#include "core/testing/fake_service_client.h"
#include "core/testing/fake_sources.h"
#include "qt/live/engine_client.h"
#include "qt/testing/qt_test_support.h"

namespace app::qt::testing {

struct EngineRig {
  using FakeClient = app::testing::FakeServiceClient;

  app::testing::FakeClock clock;
  FakeClient* client = nullptr;  // set by connect()
  app::testing::FakeWatcher* watcher = nullptr;
  app::testing::FakeNetwork* network = nullptr;
  live::MemoryPreferenceStore* store = nullptr;
  bool loginItem = false;
  int restarts = 0;
  std::vector<std::tuple<bool, std::string, bool>> notices;
  std::vector<std::string> recaps;
  std::unique_ptr<EngineClient> model;

  // `prefs` are the stored preferences the model starts from.
  // `watchdogPeriod`: the default never lets the watchdog's timer fire.
  explicit EngineRig(std::map<std::string, std::string> prefs = {},
                     std::chrono::milliseconds watchdogPeriod = std::chrono::hours(1)) {
    using namespace std::chrono_literals;
    ensureApp();
    EngineClientParts p;
    p.makeClient = [this] {
      auto c = std::make_unique<FakeClient>();
      client = c.get();
      return c;
    };
    auto s = std::make_unique<live::MemoryPreferenceStore>();
    s->values = std::move(prefs);
    store = s.get();
    p.preferences = std::move(s);
    auto w = std::make_unique<app::testing::FakeWatcher>();
    watcher = w.get();
    p.watcher = std::move(w);
    auto n = std::make_unique<app::testing::FakeNetwork>();
    network = n.get();
    p.network = std::move(n);
    p.clock = &clock;
    p.loginItemEnabled = [this] { return loginItem; };
    p.timing.watchdogPeriod = watchdogPeriod;
    p.timing.reconcileRetry = 1ms;
    p.timing.positionSaveDelay = 20ms;
    model = std::make_unique<EngineClient>(std::move(p));
    model->logs().setLogTick(true);
    model->restartDaemon = [this] { ++restarts; };
    model->notifyTransition = [this](bool started, const std::string& text, bool sound) {
      notices.emplace_back(started, text, sound);
    };
    model->notifySessionRecap = [this](const SessionSummary& s, bool) { recaps.push_back(s.id); };
  }

  // connect() and its start task; the watcher's first "nothing detected"
  // update is answered.
  void connect() {
    model->connect();
    QCoreApplication::processEvents();
    client->answer<link::command::SetRealtimeSession>(false);
  }
  // The link comes up; the start's update, sent again now, is accepted and
  // the list fetches are answered with `sessions`.
  void linkUp(std::vector<SessionSummary> sessions = {}) {
    using link::ConnectionLink;
    using link::command::SetRealtimeSession;
    client->onLinkChange(ConnectionLink::reconnecting);
    client->onLinkChange(ConnectionLink::connected);
    while (client->pending<SetRealtimeSession>() || !client->incidentFetches.empty() ||
           !client->sessionFetches.empty()) {
      if (client->pending<SetRealtimeSession>()) client->answer<SetRealtimeSession>(true);
      if (!client->incidentFetches.empty()) FakeClient::pop(client->incidentFetches, std::vector<Incident>{});
      if (!client->sessionFetches.empty()) FakeClient::pop(client->sessionFetches, sessions);
    }
  }
  // The Metrics feed's lines, oldest first.
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    for (const auto& l : model->logs().debugLog().lines()) out.push_back(l.text);
    return out;
  }
  bool logged(const std::string& text) const {
    for (const auto& l : log()) {
      if (l == text) return true;
    }
    return false;
  }
};

}  // namespace app::qt::testing
