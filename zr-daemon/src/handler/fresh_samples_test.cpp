// Reads of stored samples through the handler see the samples the engine
// took seconds before, though its own batches leave only once a minute: a
// real engine whose store writer writes into the SQLite store the handler
// reads, through a gate that can hold the writer back.
#include "handler/daemon_handler.h"

#include <stdlib.h>
#include <unistd.h>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "runtime/pool.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "engine/testing/test_fakes.h"
#include "handler/testing/test_handle.h"
#include "store/engine_store.h"
#include "store/store.h"
#include "store/writer.h"
#include "wait_until.h"

namespace zr::handler {
namespace {

namespace pb = korvanelle::v1;
namespace fs = std::filesystem;

constexpr uint64_t kNow = 1'700'000'000'000ull;  // FakeClock's start
constexpr uint64_t kTickMs = 200;

// The store writer's way into the shared SQLite store, with a gate in
// front of the sample batches.
class GatedStore final : public engine::Store {
 public:
  explicit GatedStore(std::shared_ptr<store::SharedStore> db) : real_(std::move(db)) {}

  util::Status upsert_incident(const incident::Incident& inc, const pb::NetworkContext* network) override {
    return real_.upsert_incident(inc, network);
  }
  util::Status insert_samples(const std::vector<engine::Sample>& samples) override {
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return !held_; });
    }
    auto r = real_.insert_samples(samples);
    {
      std::lock_guard lk(mu_);
      ++committed_;
    }
    return r;
  }
  util::Status set_path_trace(const std::string& id, const std::string& text) override {
    return real_.set_path_trace(id, text);
  }
  util::Status clear_history() override { return real_.clear_history(); }

  void hold(bool on) {
    {
      std::lock_guard lk(mu_);
      held_ = on;
    }
    cv_.notify_all();
  }
  int committed() {
    std::lock_guard lk(mu_);
    return committed_;
  }

 private:
  store::EngineStore real_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int committed_ = 0;
};

class Rig {
 public:
  explicit Rig(std::chrono::milliseconds commit_wait_limit = testwait::kGenerous) {
    auto opened = store::Store::open(":memory:");
    EXPECT_TRUE(opened.ok()) << opened.error().text();
    db = std::make_shared<store::SharedStore>(std::move(opened).value());
    gate = std::make_shared<GatedStore>(db);
    engine::EngineDeps deps;
    deps.store = gate;
    deps.tasks = std::make_shared<engine::testing::FakeTasks>();
    deps.clock = clock;
    deps.log = engine_log.sink();
    eng = std::make_shared<engine::Engine>(std::move(deps));
    HandlerHooks hooks;
    hooks.now_ms = [c = clock] { return c->epoch; };
    hooks.log = [this](const std::string& line) {
      std::lock_guard lk(lines_mu);
      lines.push_back(line);
    };
    hooks.commit_wait_limit = commit_wait_limit;
    h = std::make_shared<DaemonHandler>(eng, db, eng->status_watch(),
                                        std::make_shared<engine::RuntimeSettings>(kTickMs, 24 * 3'600'000ull),
                                        eng->event_log(), pool, hooks);
  }
  ~Rig() {
    gate->hold(false);
    h.reset();
    eng.reset();
    pool.join();
  }

  // `n` healthy ticks with a 20 ms echo, kTickMs apart.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      clock->advance(kTickMs);
      eng->ingest(model::EchoStatus::Reply, 20'000, engine::Reachability{true, true, true, 2, 2});
    }
  }
  pb::Response call(const std::string& request_text) {
    pb::Request r;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(request_text, &r)) << request_text;
    return h->handle_blocking(r);
  }
  std::vector<std::string> handler_lines() {
    std::lock_guard lk(lines_mu);
    return lines;
  }

  std::shared_ptr<engine::testing::FakeClock> clock = std::make_shared<engine::testing::FakeClock>();
  engine::testing::LogLines engine_log;
  std::shared_ptr<store::SharedStore> db;
  std::shared_ptr<GatedStore> gate;
  std::shared_ptr<engine::Engine> eng;
  zr::runtime::Pool pool{2};
  std::mutex lines_mu;
  std::vector<std::string> lines;
  std::shared_ptr<DaemonHandler> h;
};

const std::string kSessionId = "session-" + std::to_string(kNow) + "-" + std::to_string(::getpid());
const std::string kIncidentId = "incident-" + std::to_string(kNow) + "-1";

// An open session and an open incident, both from kNow on, before any tick.
void open_session_and_incident(Rig& rig) {
  auto started = rig.call("id: 1 set_realtime_session { activity { active: true bundle_id: \"com.example.a\" } }");
  EXPECT_EQ(started.body_case(), pb::Response::kAck) << started.DebugString();
  incident::Incident inc;
  inc.id = kIncidentId;
  inc.start_ts = kNow;
  inc.verdict = "Packet loss";
  auto stored = rig.db->with([&](store::Store& s) { return store::upsert_incident(s, inc, nullptr); });
  EXPECT_TRUE(stored.ok());
}

// Each kind that reads samples answers with the ten ticks of the last two
// seconds, which only its own hand-over committed.
TEST(FreshSamples, EveryReadOfSamplesIncludesTheLastSeconds) {
  const struct {
    std::string request;
    std::function<void(const pb::Response&)> check;
  } cases[] = {
      {"id: 2 get_recent_measurements { window_ms: 600000 max_points: 1000 }",
       [](const pb::Response& r) {
         ASSERT_EQ(r.measurements().measurements_size(), 10) << r.DebugString();
         EXPECT_EQ(r.measurements().measurements(9).ts(), kNow + 10 * kTickMs);
       }},
      {"id: 2 get_sessions {}",
       [](const pb::Response& r) {
         ASSERT_EQ(r.sessions().sessions_size(), 1) << r.DebugString();
         EXPECT_EQ(r.sessions().sessions(0).median_latency_ms(), 20.0f);
       }},
      {"id: 2 get_session { id: \"" + kSessionId + "\" }",
       [](const pb::Response& r) {
         EXPECT_EQ(r.session().timeline_size(), 10) << r.DebugString();
         EXPECT_EQ(r.session().summary().peak_latency_ms(), 20.0f);
       }},
      {"id: 2 get_incident { id: \"" + kIncidentId + "\" }",
       [](const pb::Response& r) { EXPECT_EQ(r.incident().during_size(), 10) << r.DebugString(); }},
      {"id: 2 get_report { window_hours: 1 }",
       [](const pb::Response& r) {
         ASSERT_EQ(r.body_case(), pb::Response::kReport) << r.DebugString();
         EXPECT_EQ(r.report().avg_latency_ms(), 20.0f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    Rig rig;
    open_session_and_incident(rig);
    rig.ticks(10);
    const pb::Response answer = rig.call(c.request);
    c.check(answer);
    EXPECT_EQ(rig.gate->committed(), 1);
    EXPECT_EQ(rig.eng->pending_samples(), 0u);
  }
}

// No commit is added when nothing is pending, nor by requests that read no
// samples; what they leave pending goes with the next read.
TEST(FreshSamples, NothingPendingOrNoSamplesReadMeansNoCommit) {
  Rig rig;
  open_session_and_incident(rig);
  for (const char* request : {"id: 3 get_recent_measurements {}", "id: 3 get_report {}", "id: 3 get_sessions {}"}) {
    SCOPED_TRACE(request);
    EXPECT_NE(rig.call(request).body_case(), pb::Response::kErrorDetail);
  }
  EXPECT_EQ(rig.gate->committed(), 0);

  rig.ticks(5);
  for (const char* request : {"id: 4 get_incidents {}", "id: 4 get_settings {}", "id: 4 get_event_backlog {}",
                              "id: 4 get_current_status {}", "id: 4 mark_lag { note: \"lag\" }"}) {
    SCOPED_TRACE(request);
    EXPECT_NE(rig.call(request).body_case(), pb::Response::kErrorDetail);
    EXPECT_EQ(rig.eng->pending_samples(), 5u);
  }
  EXPECT_EQ(rig.gate->committed(), 0);

  EXPECT_EQ(rig.call("id: 5 get_recent_measurements {}").measurements().measurements_size(), 5);
  EXPECT_EQ(rig.call("id: 6 get_recent_measurements {}").measurements().measurements_size(), 5);
  EXPECT_EQ(rig.call("id: 7 get_report {}").body_case(), pb::Response::kReport);
  EXPECT_EQ(rig.gate->committed(), 1);
}

// An ended session's detail commits only when samples of its span are still
// pending: those taken after its end never change the answer, so reading
// it while they wait for their batch costs no commit.
TEST(FreshSamples, AnEndedSessionWaitsOnlyForSamplesOfItsSpan) {
  Rig rig;
  const std::string get = "id: 3 get_session { id: \"" + kSessionId + "\" }";
  EXPECT_EQ(rig.call("id: 1 set_realtime_session { activity { active: true bundle_id: \"com.example.a\" } }")
                .body_case(),
            pb::Response::kAck);
  rig.ticks(5);
  EXPECT_EQ(rig.call("id: 2 set_realtime_session { activity { active: false } }").body_case(), pb::Response::kAck);

  // Its own samples are pending: they are handed over first.
  EXPECT_EQ(rig.call(get).session().timeline_size(), 5);
  EXPECT_EQ(rig.gate->committed(), 1);

  // Later samples wait for their batch, and the answer is the same.
  rig.ticks(5);
  const pb::Response settled = rig.call(get);
  EXPECT_EQ(settled.session().timeline_size(), 5) << settled.DebugString();
  EXPECT_EQ(rig.gate->committed(), 1);
  EXPECT_EQ(rig.eng->pending_samples(), 5u);

  // A sample stamped inside the span (the wall clock stepped back) is handed
  // over with the rest, and belongs to the answer.
  rig.clock->epoch = kNow + 3 * kTickMs + kTickMs / 2;
  rig.ticks(1);
  rig.clock->epoch = kNow + 20 * kTickMs;
  EXPECT_EQ(rig.call(get).session().timeline_size(), 6);
  EXPECT_EQ(rig.gate->committed(), 2);
  EXPECT_EQ(rig.eng->pending_samples(), 0u);

  // So does a session the store does not know (an open one does, above).
  rig.ticks(2);
  EXPECT_EQ(rig.call("id: 4 get_session { id: \"session-1-1\" }").body_case(), pb::Response::kErrorDetail);
  EXPECT_EQ(rig.gate->committed(), 3);
}

// A writer that does not finish delays an answer by the wait limit only:
// the answer holds what is committed, one line says why, later requests
// share the stuck hand-over instead of queuing more behind it, and ticks
// go on. Once the writer moves, the next read has everything.
TEST(FreshSamples, StuckWriterDelaysAnswersOnlyByTheLimit) {
  Rig rig(std::chrono::milliseconds(50));
  rig.ticks(3);
  ASSERT_EQ(rig.call("id: 1 get_recent_measurements {}").measurements().measurements_size(), 3);

  rig.gate->hold(true);
  rig.ticks(10);
  auto answer = std::async(std::launch::async, [&] { return rig.call("id: 2 get_recent_measurements {}"); });
  // If the answer never came, the writer is let go so the test can end.
  struct Release {
    GatedStore& gate;
    ~Release() { gate.hold(false); }
  } release_on_failure{*rig.gate};
  ASSERT_EQ(answer.wait_for(testwait::kGenerous), std::future_status::ready);
  EXPECT_EQ(answer.get().measurements().measurements_size(), 3);
  EXPECT_EQ(rig.handler_lines(),
            std::vector<std::string>{"[zr-daemon] store writer busy for over 50 ms: answering from the samples "
                                     "already stored"});

  rig.ticks(2);
  EXPECT_EQ(rig.eng->pending_samples(), 2u);
  EXPECT_EQ(rig.call("id: 3 get_report {}").body_case(), pb::Response::kReport);
  EXPECT_EQ(rig.eng->pending_samples(), 2u);  // shared the stuck hand-over
  EXPECT_EQ(rig.handler_lines().size(), 1u);

  // Once the writer has caught up with everything queued so far, the stuck
  // hand-over is done and the next read hands over afresh.
  rig.gate->hold(false);
  std::promise<void> caught_up;
  rig.eng->store_queue()->push(engine::StoreWrite{engine::StoreWrite::Flush{[&] { caught_up.set_value(); }}});
  ASSERT_EQ(caught_up.get_future().wait_for(testwait::kGenerous), std::future_status::ready);
  EXPECT_EQ(rig.gate->committed(), 2);
  EXPECT_EQ(rig.call("id: 4 get_recent_measurements {}").measurements().measurements_size(), 15);
  EXPECT_EQ(rig.gate->committed(), 3);
  EXPECT_EQ(rig.handler_lines().size(), 1u);
}

// The diagnostics copy holds the samples of the last seconds too. A stand-in
// for tar puts the copy itself where the archive goes.
TEST(FreshSamples, ExportCopiesTheLastSeconds) {
  char tmpl[] = "/tmp/zr-fresh-export-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  const fs::path home = root / "home";
  fs::create_directories(home / ".local" / "share" / "Korvanelle");
  fs::create_directories(root / "bin");
  // tar -czf ARCHIVE -C SUPPORT SNAPSHOT
  std::ofstream(root / "bin" / "tar") << "#!/bin/sh\ncp \"$4/$5\" \"$2\"\n";
  fs::permissions(root / "bin" / "tar", fs::perms::owner_all);
  const auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto old_home = saved("HOME"), old_config = saved("XDG_CONFIG_HOME"), old_path = saved("PATH");
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("PATH", ((root / "bin").string() + ":" + old_path.value_or("")).c_str(), 1);

  {
    Rig rig;
    rig.ticks(10);
    pb::Request request;
    request.set_id(8);
    request.mutable_export_diagnostics();
    const pb::Response answer = testing::handle_to_answer(*rig.h, request);
    ASSERT_EQ(answer.body_case(), pb::Response::kExportResult) << answer.DebugString();
    auto copy = store::Store::open(answer.export_result().file_path());
    ASSERT_TRUE(copy.ok()) << copy.error().text();
    auto count = copy->db().prepare("SELECT COUNT(*) FROM measurements");
    ASSERT_TRUE(count.ok());
    ASSERT_TRUE(count->step().ok());
    EXPECT_EQ(count->get_i64(0).value(), 10);
  }

  const auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1); else ::unsetenv(name);
  };
  restore("HOME", old_home);
  restore("XDG_CONFIG_HOME", old_config);
  restore("PATH", old_path);
  fs::remove_all(root);
}

}  // namespace
}  // namespace zr::handler
