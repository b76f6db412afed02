// A small scenario format for replaying ticks through a real engine with a
// fake probe, fake clocks, a recording store and recorded tasks. One
// directive per line; '#' starts a comment.
//
//   every <ms>                  tick spacing (default 200)
//   tick [opts]                 one tick
//   repeat <n> tick [opts]      n identical ticks
//   pause | resume
//   network wifi|ethernet <rssi|->   report a network context
//   target <label> <ip>         the application's server target
//   custom <label> <ip>         a pinned custom target
//
// Tick options (defaults in brackets):
//   echo=<ms>|timeout|sendfail|refused|forbidden
//                               the latency echo [20]; refused and forbidden:
//                               the kernel refused it (EACCES, EPERM)
//   controls=0|1|2              internet controls that answer [2]
//   gateway=up|down             the gateway, asked only when no control answers [up]
//   router=<ms>|lost|reported|none
//                               the router echoed on this tick whatever the
//                               controls did (overrides gateway=); reported:
//                               lost, but it answered for itself otherwise
//   dns=ok|fail                 the DNS flag [ok]
//   server=<ms>|lost            one result of the server probe task [none]
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/test_fakes.h"

namespace zr::engine::testing {

// What a subscriber saw, one word per event: "tick", "status",
// "netmon:timeout_run", "internet_disconnected", "network_healthy", ...
std::string event_word(const korvanelle::v1::Event& e);

class ScenarioRig {
 public:
  ScenarioRig();
  ~ScenarioRig();

  // Runs the directives; fails the current test on a line it cannot read.
  void run(const std::string& script);

  // Everything published since the rig started (or since the last take).
  std::vector<LoggedEvent> take_events();
  // Words of take_events(), optionally leaving out ticks and statuses.
  std::vector<std::string> take_words(bool incidents_and_netmon_only = false);
  // Store writes so far, after waiting for everything queued.
  std::vector<std::string> store_writes();

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::shared_ptr<FakeTasks> tasks = std::make_shared<FakeTasks>();
  std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
  LogLines log;
  std::unique_ptr<Engine> engine;
  std::vector<uint64_t> tick_times;  // epoch ms of every tick run

 private:
  void tick(const std::vector<std::string>& opts);
  uint64_t every_ms_ = 200;
  std::unique_ptr<Subscription> sub_;
};

}  // namespace zr::engine::testing
