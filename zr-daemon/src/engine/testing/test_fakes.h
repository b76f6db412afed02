// Test stand-ins behind the engine's small interfaces: clocks that move only
// when told, a store that records what it is asked to do, a task starter
// that records what it starts, a probe with scripted answers and a logger
// that keeps its lines.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/log.h"
#include "engine/probe.h"
#include "engine/store.h"
#include "engine/store_queue.h"
#include "engine/tasks.h"
#include "pathtrace/hops.h"
#include "log_capture.h"

namespace zr::engine::testing {

class FakeClock final : public Clock {
 public:
  uint64_t epoch = 1'700'000'000'000ull;
  std::chrono::steady_clock::time_point mono{std::chrono::hours(1)};

  uint64_t epoch_ms() override { return epoch; }
  std::chrono::steady_clock::time_point monotonic() override { return mono; }
  void advance(uint64_t ms) {
    epoch += ms;
    mono += std::chrono::milliseconds(ms);
  }
};

using LogLines = testlog::LogCapture;

// Records every write as one short line ("samples 5", "incident <id> open",
// "trace <id> <n> hops", "clear") in the order carried out.
class FakeStore final : public Store {
 public:
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> done;
  std::vector<incident::Incident> incidents;
  std::vector<std::optional<korvanelle::v1::NetworkContext>> incident_networks;
  std::vector<std::vector<Sample>> batches;
  std::string fail_samples;  // non-empty: insert_samples fails with it
  bool throw_on_incident = false;
  bool hold = false;  // while set, every call waits
  // While non-empty every write fails with this text, and reports `reason`
  // as its plain reason. Set them with refuse().
  std::string fail_writes;
  std::string reason;

  void refuse(std::string text, std::string plain) {
    std::lock_guard lk(mu);
    fail_writes = std::move(text);
    reason = std::move(plain);
  }
  void accept() { refuse({}, {}); }

  util::Status upsert_incident(const incident::Incident& inc,
                               const korvanelle::v1::NetworkContext* network) override {
    wait_while_held();
    if (auto f = refused()) return *f;
    if (throw_on_incident) throw std::runtime_error("worker panicked");
    record("incident " + inc.id + (inc.end_ts ? " closed" : " open"), [&] {
      incidents.push_back(inc);
      incident_networks.push_back(network ? std::optional(*network) : std::nullopt);
    });
    return {};
  }
  util::Status insert_samples(const std::vector<Sample>& samples) override {
    wait_while_held();
    if (auto f = refused()) return *f;
    if (!fail_samples.empty()) return util::err(fail_samples);
    record("samples " + std::to_string(samples.size()), [&] { batches.push_back(samples); });
    return {};
  }
  util::Status set_path_trace(const std::string& id, const std::string& text) override {
    wait_while_held();
    if (auto f = refused()) return *f;
    record("trace " + id + " " + std::to_string(pathtrace::parse_hops(text).size()) + " hops", [] {});
    return {};
  }
  util::Status clear_history() override {
    wait_while_held();
    if (auto f = refused()) return *f;
    record("clear", [] {});
    return {};
  }

  std::string last_failure_reason() override {
    std::lock_guard lk(mu);
    return reason;
  }

  void release() {
    {
      std::lock_guard lk(mu);
      hold = false;
    }
    cv.notify_all();
  }
  std::vector<std::string> writes() {
    std::lock_guard lk(mu);
    return done;
  }

 private:
  std::optional<util::Status> refused() {
    std::lock_guard lk(mu);
    if (fail_writes.empty()) return std::nullopt;
    return util::Status(util::err(fail_writes));
  }
  void wait_while_held() {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return !hold; });
  }
  template <class F>
  void record(std::string what, F&& also) {
    std::lock_guard lk(mu);
    done.push_back(std::move(what));
    also();
  }
};

class FakeTasks final : public TaskStarter {
 public:
  struct Handle final : TaskHandle {
    bool* aborted;
    explicit Handle(bool* a) : aborted(a) {}
    void abort() override { *aborted = true; }
  };

  std::vector<ServerTarget> started;
  std::deque<bool> aborted;  // one flag per started task, stable addresses
  std::shared_ptr<ServerResults> results;  // the live task's list
  // One per trace started, in order.
  struct Trace final : PathTrace {
    std::optional<IpAddress> server;
    std::shared_ptr<StoreQueue> store;
    bool finish_at_once = false;
    bool running = true;
    std::optional<std::string> incident;

    bool adoptable(const std::optional<IpAddress>& s) const override {
      return running && !incident && s == server;
    }
    void attach(const std::string& id) override {
      if (incident) return;
      incident = id;
      if (!running) deliver();
    }
    // Ends the trace with twelve silent hops (all its echoes failed).
    void finish() {
      running = false;
      if (incident) deliver();
    }
    void deliver() {
      std::vector<pathtrace::PathHop> hops;
      for (uint8_t t = 1; t <= 12; ++t) hops.push_back({std::nullopt, std::nullopt, false, t});
      store->push(StoreWrite{StoreWrite::PathTrace{*incident, pathtrace::hop_text(hops)}});
    }
  };
  std::vector<std::shared_ptr<Trace>> traces;
  // When set, each trace ends as soon as it starts, the way a trace whose
  // ICMP sockets are refused does.
  bool traces_finish_at_once = false;

  std::unique_ptr<TaskHandle> start_server_probe(const ServerTarget& target,
                                                 std::shared_ptr<ServerResults> list) override {
    started.push_back(target);
    aborted.push_back(false);
    results = std::move(list);
    return std::make_unique<Handle>(&aborted.back());
  }
  std::shared_ptr<PathTrace> start_path_trace(std::optional<IpAddress> server,
                                              std::shared_ptr<StoreQueue> store) override {
    auto t = std::make_shared<Trace>();
    t->server = std::move(server);
    t->store = std::move(store);
    traces.push_back(t);
    if (traces_finish_at_once) t->finish();
    return t;
  }
  size_t running() const {
    size_t n = 0;
    for (bool a : aborted) n += a ? 0 : 1;
    return n;
  }
};

// Answers one tick at a time from what the test sets.
class FakeProbe final : public Probe {
 public:
  EchoResult echo{model::EchoStatus::Reply, 20'000};
  bool dns = true;
  uint8_t controls_up = 2;
  bool gateway = true;
  int gateway_calls = 0;

  EchoResult latency_echo() override { return echo; }
  bool dns_ok() override { return dns; }
  ControlsResult reachability(const EchoResult&) override { return {controls_up, 2}; }
  bool gateway_reachable() override {
    ++gateway_calls;
    return gateway;
  }
};

}  // namespace zr::engine::testing
