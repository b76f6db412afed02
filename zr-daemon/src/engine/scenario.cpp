/*
 * Replays a text script through a real engine and collects what comes out. Each tick line resets
 * the fake probe, advances the fake clock, applies its options and hands the finished tick to
 * ingest on the calling thread. The rig and the engine share the clock, store, tasks and probe,
 * which is how a script's changes reach the engine. Events come back through a subscription taken
 * before the first tick, and store writes are read once the engine's queue has been drained.
 */
#include "engine/scenario.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <sstream>

namespace zr::engine::testing {

namespace v1 = korvanelle::v1;

std::string event_word(const v1::Event& e) {
  switch (e.kind_case()) {
    case v1::Event::kMeasurementTick: return "tick";
    case v1::Event::kStatusChanged: return "status";
    case v1::Event::kNetworkHealthy: return "network_healthy";
    case v1::Event::kPacketLoss: return "packet_loss";
    case v1::Event::kInternetDisconnected: return "internet_disconnected";
    case v1::Event::kDnsFailure: return "dns_failure";
    case v1::Event::kGatewayFailure: return "gateway_failure";
    case v1::Event::kNetmonEvent: {
      static const char* names[] = {"unspecified", "link_down", "timeout_run", "loss_burst", "latency_spike",
                                    "recovered"};
      // The number is the index into names, so the table must keep the enum's order; a number
      // outside 0 to 5 gives "?" instead of reading past the end.
      const int k = e.netmon_event().kind();
      return std::string("netmon:") + (k >= 0 && k <= 5 ? names[k] : "?");
    }
    default: return "other";
  }
}

ScenarioRig::ScenarioRig() {
  EngineDeps deps;
  deps.store = store;
  deps.tasks = tasks;
  deps.clock = clock;
  deps.probe = probe;
  deps.log = log.sink();
  engine = std::make_unique<Engine>(std::move(deps));
  sub_ = engine->event_log()->subscribe(0);
}

ScenarioRig::~ScenarioRig() {
  // The subscription came from the engine's event log, so it is dropped before the engine.
  sub_.reset();
  engine.reset();
}

void ScenarioRig::run(const std::string& script) {
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    // A line that is all comment is left without words and skipped below.
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;

    if (w[0] == "every" && w.size() == 2) {
      every_ms_ = std::stoull(w[1]);
    } else if (w[0] == "tick") {
      tick({w.begin() + 1, w.end()});
    } else if (w[0] == "repeat" && w.size() >= 3 && w[2] == "tick") {
      const int n = std::stoi(w[1]);
      // Words 0 to 2 are the directive, the count and "tick", so the options start at 3.
      for (int i = 0; i < n; ++i) tick({w.begin() + 3, w.end()});
    } else if (w[0] == "pause") {
      engine->pause();
    } else if (w[0] == "resume") {
      engine->resume();
    } else if (w[0] == "network" && w.size() == 3) {
      v1::NetworkContext n;
      n.set_kind(w[1] == "wifi" ? v1::INTERFACE_KIND_WIFI : v1::INTERFACE_KIND_ETHERNET);
      n.set_name(w[1] == "wifi" ? "Home" : "Ethernet");
      if (w[2] != "-") n.set_rssi_dbm(std::stoi(w[2]));
      engine->set_network_context(n);
    } else if ((w[0] == "target" || w[0] == "custom") && w.size() == 3) {
      ServerTarget t{w[1], 0, *IpAddress::parse(w[2])};
      if (w[0] == "target") {
        engine->set_server_target(t);
      } else {
        engine->set_custom_target(t);
      }
    } else {
      ADD_FAILURE() << "unreadable scenario line: " << line;
    }
  }
}

void ScenarioRig::tick(const std::vector<std::string>& opts) {
  // Options do not carry over: each tick starts again from a 20 ms reply, two controls, a gateway
  // that answers and working DNS.
  probe->echo = {model::EchoStatus::Reply, 20'000};
  probe->controls_up = 2;
  probe->gateway = true;
  probe->dns = true;
  std::optional<metrics::ProbeResult> server;
  std::optional<RouterEcho> router;
  // Advanced before the options are read, because a server result is stamped with this tick's
  // time.
  clock->advance(every_ms_);
  for (const auto& o : opts) {
    const auto eq = o.find('=');
    const std::string key = o.substr(0, eq), val = eq == std::string::npos ? "" : o.substr(eq + 1);
    // Milliseconds become whole microseconds, so echo=20.5 gives 20500. refused and forbidden
    // carry the two errno values icmp_refused looks for; sendfail carries another, so its tick
    // still goes on to the controls.
    if (key == "echo") {
      if (val == "timeout") probe->echo = {model::EchoStatus::NoReply, 0};
      else if (val == "sendfail") probe->echo = {model::EchoStatus::SendFailed, 101};
      else if (val == "refused") probe->echo = {model::EchoStatus::SendFailed, EACCES};
      else if (val == "forbidden") probe->echo = {model::EchoStatus::SendFailed, EPERM};
      else probe->echo = {model::EchoStatus::Reply, static_cast<uint32_t>(std::stof(val) * 1000.0f)};
    } else if (key == "controls") {
      probe->controls_up = static_cast<uint8_t>(std::stoi(val));
    } else if (key == "gateway") {
      probe->gateway = val == "up";
    } else if (key == "dns") {
      probe->dns = val == "ok";
    } else if (key == "router") {
      // Kept aside instead of set on the probe, because probe_phase itself never reports Reported
      // or NoneKnown.
      router = RouterEcho{};
      if (val == "lost")
        router->state = RouterEcho::State::Lost;
      else if (val == "reported")
        router->state = RouterEcho::State::Reported;
      else if (val == "none")
        router->state = RouterEcho::State::NoneKnown;
      else {
        router->state = RouterEcho::State::Reply;
        router->rtt_us = static_cast<uint32_t>(std::stof(val) * 1000.0f);
      }
    } else if (key == "server") {
      server = metrics::ProbeResult{val == "lost" ? std::nullopt : std::optional(std::stof(val)), clock->epoch};
    } else {
      ADD_FAILURE() << "unknown tick option: " << o;
    }
  }
  // Pushed before ingest, so the result is already there when the engine handles this tick; while
  // results is unset it is dropped.
  if (server && tasks->results) tasks->results->push(*server);
  tick_times.push_back(clock->epoch);
  ProbeTick t = probe_phase(*probe);
  if (router) {
    // The router echoed on this tick, as the service does while echoes are
    // lost, whether or not the controls answered.
    t.router = *router;
    // An answering control already proves the router forwards, so router=lost changes its
    // reachability only when the internet is unreachable: controls=0 gateway=up router=lost ends
    // with router_reachable false.
    if (!t.reach.internet_reachable) {
      t.reach.router_reachable =
          router->state == RouterEcho::State::Reply || router->state == RouterEcho::State::Reported;
    }
  }
  engine->ingest(t);
}

std::vector<LoggedEvent> ScenarioRig::take_events() {
  std::vector<LoggedEvent> out;
  for (auto n = sub_->try_next(); n.kind != Subscription::Next::Kind::Empty; n = sub_->try_next()) {
    EXPECT_EQ(n.kind, Subscription::Next::Kind::Event) << "the recorder lagged or the log closed";
    // Stops at the first entry that is not an event, after failing the test, so the loop cannot
    // spin on a closed log.
    if (n.kind != Subscription::Next::Kind::Event) break;
    out.push_back(n.event);
  }
  return out;
}

std::vector<std::string> ScenarioRig::take_words(bool incidents_and_netmon_only) {
  std::vector<std::string> out;
  for (const auto& e : take_events()) {
    auto w = event_word(*e.event);
    if (incidents_and_netmon_only && (w == "tick" || w == "status")) continue;
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<std::string> ScenarioRig::store_writes() {
  std::promise<void> done;
  // The flush queues behind the earlier writes and its callback fulfils the promise, so the list
  // is read only after they are carried out. Waiting here also keeps done alive for the lambda,
  // which holds it by reference.
  engine->store_queue()->push(StoreWrite{StoreWrite::Flush{[&] { done.set_value(); }}});
  done.get_future().wait();
  return store->writes();
}

}  // namespace zr::engine::testing
