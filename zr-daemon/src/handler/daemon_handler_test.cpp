// The request handler, called directly: a real engine with fake probe,
// store writer target and tasks, and a real SQLite store in memory for the
// settings and the samples.
#include "handler/daemon_handler.h"

#include <unistd.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include "runtime/pool.h"
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/testing/test_fakes.h"
#include "handler/testing/test_handle.h"
#include "protocol/protocol.h"
#include "store/config.h"
#include "store/store.h"
#include "wait_until.h"

namespace zr::handler {
namespace {

namespace pb = korvanelle::v1;

using engine::testing::FakeClock;
using engine::testing::FakeTasks;
using engine::testing::LogLines;
using Lines = std::vector<std::string>;
using google::protobuf::util::MessageDifferencer;

// The store writer's target: records writes; a clear can be held back and
// can fail.
class WriterStore final : public engine::Store {
 public:
  // These three writes report success and keep nothing, so only a clear can be delayed or fail
  // here. Samples that a case wants to read back go straight into the SQLite store through
  // sample().
  util::Status upsert_incident(const incident::Incident&, const pb::NetworkContext*) override { return {}; }
  util::Status insert_samples(const std::vector<engine::Sample>&) override { return {}; }
  util::Status set_path_trace(const std::string&, const std::string&) override { return {}; }
  // The wait gives up mu while it sleeps, which lets hold(false) take the mutex and end it. A
  // clear is counted once it is let through, whether it then succeeds or fails.
  util::Status clear_history() override {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return !held; });
    ++clears;
    if (!fail.empty()) return util::err(fail);
    return {};
  }
  // The flag changes under mu, so a clear that has just checked it cannot miss the change before
  // it sleeps. The notification comes after the unlock, so the woken thread does not run straight
  // into a held mutex.
  void hold(bool on) {
    {
      std::lock_guard lk(mu);
      held = on;
    }
    cv.notify_all();
  }
  // Guards held, clears and fail against the engine's writer. The clear case touches clears and
  // fail without it, but only once a clear has been answered and no other is under way.
  std::mutex mu;
  std::condition_variable cv;
  bool held = false;
  int clears = 0;
  // Empty lets a clear succeed. Any other text becomes the error of every clear until it is
  // changed, and the clear case expects it unaltered in the response.
  std::string fail;
};

// Milliseconds since the epoch, returned by the fixture's clock hook on each call. With time
// standing still, a sample's age is exactly what the case subtracted, and window edges do not
// drift while a case runs.
constexpr uint64_t kNow = 1'700'000'000'000ull;
// The first octet is the most significant byte: C0 is 192, 00 is 0, 02 is 2 and 05 is 5. It
// differs from 0, the value an empty primary target leaves, so a case can tell an untouched target
// from one that was reset.
constexpr probe::Ipv4 kEarlierPrimary = 0xC0000205;  // 192.0.2.5
// In milliseconds, the unit of the retention in RuntimeSettings: 60 * 60 * 1000.
constexpr uint64_t kHour = 3'600'000;

// Uses EXPECT because ASSERT needs a function returning void. Text that does not parse therefore
// marks the case as failed but still yields a message, and the case runs on with it.
template <typename M>
M text(const std::string& s) {
  M m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(s, &m)) << s;
  return m;
}

// GoogleTest builds a new fixture for each case, so engine, store and settings start fresh. The
// primary target is a global that outlives the fixture, which is why SetUp has to set it. Cases
// needing other hooks put a new handler into h over the same engine, store, settings and pool.
class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineDeps deps;
    deps.store = writer_store;
    deps.tasks = tasks;
    deps.clock = clock;
    deps.probe = std::make_shared<engine::testing::FakeProbe>();
    deps.log = log.sink();
    eng = std::make_shared<engine::Engine>(std::move(deps));
    // An in-memory SQLite database belongs to its connection and vanishes with it, so no
    // configuration or sample reaches the next case.
    auto opened = store::Store::open(":memory:");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    db = std::make_shared<store::SharedStore>(std::move(opened).value());
    HandlerHooks hooks;
    // No name resolves by default, and the host is noted so that a case can prove a lookup did or
    // did not happen. The lock is needed because lookups run on the handler's own lookup threads,
    // not on the thread of the test.
    hooks.resolve_ipv4 = [this](const std::string& host) -> std::optional<probe::Ipv4> {
      std::lock_guard lock(lookups_mu);
      name_lookups.push_back(host);
      return std::nullopt;
    };
    // Answers with whatever the case put in host_result before its request; unset means that the
    // lookup fails.
    hooks.resolve_host = [this](const std::string& host, uint16_t) -> std::optional<std::vector<engine::IpAddress>> {
      std::lock_guard lock(lookups_mu);
      host_lookups.push_back(host);
      return host_result;
    };
    hooks.log = [this](const std::string& line) { handler_lines.push_back(line); };
    hooks.now_ms = [] { return kNow; };
    // A primary target left by an earlier case; updates that apply the
    // monitoring section replace it.
    probe::PRIMARY_TARGET.store(kEarlierPrimary);
    h = std::make_shared<DaemonHandler>(eng, db, eng->status_watch(), settings, eng->event_log(), pool,
                                        hooks);
    // Drops whatever the engine logged while it was being set up, so a case that compares the
    // whole log sees only lines of its own requests.
    log.take();
  }
  // The handler goes first because it refers to the pool and shares the engine. Its lookup threads
  // are joined with it, so no hook can still be using the fixture's lists afterwards. The pool is
  // joined last, when nothing is left to hand it work.
  void TearDown() override {
    h.reset();
    eng.reset();
    pool.join();
  }

  // Answers on the calling thread, so stored configuration, runtime settings and logs can be
  // checked as soon as it returns. Request text without an id is sent with id 0.
  pb::Response call(const std::string& request_text) { return h->handle_blocking(text<pb::Request>(request_text)); }
  // Errors travel twice, as the plain error string and as error_detail, and both must carry the
  // same text. The body kind is asserted before the detail is read, since an absent detail would
  // read as an empty message. A failed ASSERT leaves only this helper; the calling case goes on.
  void expect_error(const pb::Response& r, uint64_t id, pb::ErrorCode code, const std::string& msg) {
    EXPECT_EQ(r.id(), id);
    EXPECT_EQ(r.error(), msg);
    ASSERT_EQ(r.body_case(), pb::Response::kErrorDetail) << r.DebugString();
    EXPECT_EQ(r.error_detail().code(), code);
    EXPECT_EQ(r.error_detail().message(), msg);
    // Holds for every error these cases expect, refused handshakes included: none invites the
    // client to try again.
    EXPECT_FALSE(r.error_detail().retryable());
  }
  // Checks that the error field is absent, not merely empty, because protobuf tracks its presence
  // here.
  void expect_ack(const pb::Response& r, uint64_t id) {
    EXPECT_EQ(r.id(), id);
    EXPECT_FALSE(r.has_error()) << r.error();
    ASSERT_EQ(r.body_case(), pb::Response::kAck) << r.DebugString();
    EXPECT_TRUE(r.ack().ok());
  }
  // Writes the row directly, past the engine and its writer, so a sample can have any age and
  // nothing is pending when it is read. Jitter is fixed at 1 and loss at 0. Columns not named stay
  // unset, which is why such a row comes back without down_kbps.
  void sample(uint64_t ts, double latency) {
    db->with([&](store::Store& s) {
      auto st = s.db().prepare("INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (?1, ?2, 1, 0)");
      ASSERT_TRUE(st.ok());
      st->bind_int(1, static_cast<int64_t>(ts)).bind_real(2, latency);
      ASSERT_TRUE(st->run().ok());
    });
  }
  // Reads from the store rather than asking the handler, so a case can compare an answer with what
  // was really saved.
  pb::Config stored_config() {
    return db->with([](store::Store& s) { return store::load_config_sync(s); });
  }

  std::shared_ptr<WriterStore> writer_store = std::make_shared<WriterStore>();
  std::shared_ptr<FakeTasks> tasks = std::make_shared<FakeTasks>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  LogLines log;
  std::shared_ptr<engine::Engine> eng;
  std::shared_ptr<store::SharedStore> db;
  // Starts at a 200 ms probe interval and 2 h retention. Cases that expect a refused update to
  // change nothing compare against these two values.
  std::shared_ptr<engine::RuntimeSettings> settings = std::make_shared<engine::RuntimeSettings>(200, 2 * kHour);
  // The handler keeps a reference to this pool, so it must outlive h. Two threads are few enough
  // that requests blocking them would soon starve all others, which the slow-lookup case relies
  // on.
  zr::runtime::Pool pool{2};
  // Guards the two lookup lists and the read of host_result in the hooks. The slow-lookup case
  // also uses it for handler_lines, because there several updates log at the same time.
  std::mutex lookups_mu;
  std::vector<std::string> name_lookups;
  std::vector<std::string> host_lookups;
  std::optional<std::vector<engine::IpAddress>> host_result;
  Lines handler_lines;
  // Declared last so that it would be destroyed before the pool and the other members it uses,
  // even without the explicit order in TearDown.
  std::shared_ptr<DaemonHandler> h;
};

// Covers requests that cannot be worked on at all: no body, a subscription sent to the plain
// request path, and a session update without its activity. The id must come back even then, so
// that the client can match the error to its request.
TEST_F(HandlerTest, FixedErrorsCarryTheTextTwiceAndCodeFive) {
  struct Case {
    const char* request;
    uint64_t id;
    const char* message;
  } cases[] = {
      {"id: 9", 9, "empty request body"},
      {"id: 3 subscribe { since_seq: 4 }", 3, "subscribe handled at transport layer"},
      {"id: 4 set_realtime_session {}", 4, "missing realtime session activity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    expect_error(call(c.request), c.id, pb::ERROR_CODE_INTERNAL, c.message);
  }
  // History kinds that find nothing to work on.
  const struct {
    const char* request;
    const char* message;
  } missing[] = {
      {"id: 5 get_incident { id: \"x\" }", "incident not found"},
      {"id: 5 get_session {}", "session not found"},
      {"id: 5 mark_lag {}", "no active realtime session"},
  };
  // Each of these reaches the store and finds nothing, in contrast to the first table, whose
  // requests fail for what they lack or for where they were sent.
  for (const auto& c : missing) {
    SCOPED_TRACE(c.request);
    expect_error(call(c.request), 5, pb::ERROR_CODE_INTERNAL, c.message);
  }
  EXPECT_TRUE(log.take().empty());  // failed requests log nothing
}

TEST_F(HandlerTest, HandshakeAcceptsOrRefusesWithCodeFour) {
  // The client speaks 1.5 and the service 1.1. They still match, since the client accepts minor 1
  // and its own minor 5 is not below the service's minimum of 1.
  auto ok = call("id: 0 handshake { protocol_major: 1 protocol_minor: 5 minimum_compatible_minor: 1 }");
  ASSERT_EQ(ok.body_case(), pb::Response::kHandshake);
  EXPECT_FALSE(ok.has_error());
  EXPECT_TRUE(MessageDifferencer::Equals(ok.handshake(), protocol::handshake_response()));
  EXPECT_EQ(ok.handshake().daemon_version(), "0.1.0");

  // Here the client's minor 0 lies below the service's minimum of 1, so the handshake is refused
  // although the major numbers agree.
  expect_error(call("id: 2 handshake { protocol_major: 1 protocol_minor: 0 minimum_compatible_minor: 0 }"), 2,
               pb::ERROR_CODE_UNSUPPORTED, "incompatible protocol: client 1.0 (min 0), daemon 1.1 (min 1)");
}

TEST_F(HandlerTest, StatusIsTheWatchedOne) {
  auto r = call("id: 11 get_current_status {}");
  ASSERT_EQ(r.body_case(), pb::Response::kStatus);
  EXPECT_EQ(r.id(), 11u);
  // Compares with the status last published on the watch, so the answer must be that status in
  // full and not one put together for the request.
  EXPECT_TRUE(MessageDifferencer::Equals(r.status(), *eng->status_watch()->latest()));
}

TEST_F(HandlerTest, PauseAndResumeLogAndShowInTheStatus) {
  expect_ack(call("id: 1 pause_monitoring {}"), 1);
  // Asked right after the acknowledgement, so the pause must have been published before the
  // request was answered.
  EXPECT_TRUE(call("get_current_status {}").status().monitoring_paused());
  expect_ack(call("id: 2 resume_monitoring {}"), 2);
  EXPECT_FALSE(call("get_current_status {}").status().monitoring_paused());
  // Resuming while running still logs and republishes.
  expect_ack(call("id: 3 resume_monitoring {}"), 3);
  EXPECT_EQ(log.take(), (Lines{"[zr-daemon] monitoring paused", "[zr-daemon] monitoring resumed",
                               "[zr-daemon] monitoring resumed"}));
}

TEST_F(HandlerTest, RecentMeasurementsWindowIsCappedAtRetention) {
  // With the starting retention of 2 h both samples are in reach, so the default window has to go
  // back at least 90 minutes.
  sample(kNow - 90 * 60'000, 90.0);  // 1.5 h old
  sample(kNow - 10 * 60'000, 10.0);
  auto r = call("id: 6 get_recent_measurements {}");
  ASSERT_EQ(r.body_case(), pb::Response::kMeasurements) << r.DebugString();
  ASSERT_EQ(r.measurements().measurements_size(), 2);
  // Oldest first: the 90-minute-old sample precedes the 10-minute-old one.
  EXPECT_EQ(r.measurements().measurements(0).ts(), kNow - 90 * 60'000);
  // Latency is stored as a double but sent as a float, hence the float comparison.
  EXPECT_FLOAT_EQ(r.measurements().measurements(0).latency_ms(), 90.0f);
  EXPECT_FALSE(r.measurements().measurements(0).has_down_kbps());

  settings->set_retention_ms(1 * kHour);  // a 1-hour retention caps even the default window
  EXPECT_EQ(call("get_recent_measurements {}").measurements().measurements_size(), 1);
  // 86,400,000 ms is 24 h, cut to the 1 h retention: the 10-minute-old sample is in and the
  // 90-minute-old one is out. A window below the retention is used as sent, so 60,000 ms finds
  // neither.
  EXPECT_EQ(call("get_recent_measurements { window_ms: 86400000 }").measurements().measurements_size(), 1);
  EXPECT_EQ(call("get_recent_measurements { window_ms: 60000 }").measurements().measurements_size(), 0);
}

TEST_F(HandlerTest, RecentMeasurementsDefaultToAtMost500Points) {
  settings->set_retention_ms(2 * kHour);
  // One sample every 5 s, from 7,000 s before kNow to 1,005 s before it. All 1,200 lie inside the
  // 2 h window, so a smaller answer can only come from thinning.
  for (int i = 0; i < 1'200; ++i) sample(kNow - 7'000'000 + i * 5'000, i % 10);
  auto r = call("get_recent_measurements {}");
  EXPECT_LE(r.measurements().measurements_size(), 500);
  // The lower bound catches thinning that is too coarse: keeping every third sample would give
  // exactly 400 and fail.
  EXPECT_GT(r.measurements().measurements_size(), 400);
  // A limit above the number of samples leaves them unthinned.
  EXPECT_EQ(call("get_recent_measurements { max_points: 2000 }").measurements().measurements_size(), 1'200);
}

TEST_F(HandlerTest, UpdateReplacesSectionsAppliesAndAnswersTheSavedConfig) {
  // 50 ms is below the accepted range, and the section names nothing else. That shows both the
  // clamping and what happens to fields that were not sent.
  auto r = call("id: 8 update_settings { patch { monitoring { interval_ms: 50 } } }");
  ASSERT_EQ(r.body_case(), pb::Response::kConfig) << r.DebugString();
  EXPECT_EQ(r.id(), 8u);
  const auto& c = r.config();
  EXPECT_EQ(c.monitoring().interval_ms(), 100u);  // stored in its range
  EXPECT_EQ(c.monitoring().loss_threshold_pct(), 2.0f);  // replaced whole: the unsent field is its default
  EXPECT_EQ(c.monitoring().primary_target(), "");
  EXPECT_TRUE(c.has_overlay());  // the other sections as loaded (defaults)
  EXPECT_EQ(c.schema_version(), 1u);
  // The answer must equal what was saved, clamped values included, so a client never shows a
  // setting that is not stored.
  EXPECT_TRUE(MessageDifferencer::Equals(c, stored_config()));
  EXPECT_EQ(settings->probe_interval_ms(), 100u);
  EXPECT_EQ(settings->retention_ms(), 2 * kHour);
  EXPECT_EQ(log.take(), Lines{"[zr-daemon] thresholds updated: loss=2% latency=150ms jitter=30ms"});
  EXPECT_EQ(probe::PRIMARY_TARGET.load(), 0u);  // the section's empty primary target applied
  // An empty primary target means the default one and is applied without asking a resolver.
  EXPECT_TRUE(name_lookups.empty());
  EXPECT_TRUE(host_lookups.empty());

  // A section goes back to false: replaced, not merged.
  probe::PRIMARY_TARGET.store(kEarlierPrimary);
  // Gives the stream section a port other than its default, so that the next update has something
  // to lose if the section is replaced rather than merged.
  call("update_settings { patch { stream { enabled: true port: 9000 } } }");
  r = call("update_settings { patch { stream { enabled: false } } }");
  EXPECT_FALSE(r.config().stream().enabled());
  EXPECT_EQ(r.config().stream().port(), 8787u);  // replaced whole: port 9000 is gone
  // A section whose only sent value is false must still be stored as present, or a later load
  // could not tell it from one never sent.
  EXPECT_TRUE(stored_config().has_stream());
  EXPECT_FALSE(stored_config().stream().enabled());
  EXPECT_EQ(probe::PRIMARY_TARGET.load(), kEarlierPrimary);  // no monitoring section: target untouched
  EXPECT_EQ(log.take().size(), 2u);      // thresholds re-applied every time
}

TEST_F(HandlerTest, UpdateDerivesBothRuntimeSettings) {
  // Out-of-range values are moved to the nearest limit: 50 becomes 100 ms, 20,000 becomes 10,000
  // ms, and 500 h becomes 168 h, which is 604,800,000 ms. An interval of 0 is not clamped to 100
  // but gives 200 ms. Retention 0 gives 2 h.
  struct Case {
    const char* patch;
    uint64_t interval_ms;
    uint64_t retention_ms;
  } cases[] = {
      {"monitoring { interval_ms: 50 } logs { retention_hours: 0 }", 100, 7'200'000},
      {"monitoring { interval_ms: 20000 } logs { retention_hours: 500 }", 10'000, 604'800'000},
      {"monitoring { interval_ms: 0 } logs { retention_hours: 48 }", 200, 48 * kHour},
      {"monitoring { interval_ms: 750 }", 750, 48 * kHour},
  };
  // The cases build on each other through the stored configuration. The last one sends no logs
  // section, so its 48 h come from the case before it.
  for (const auto& c : cases) {
    call(std::string("update_settings { patch { ") + c.patch + " } }");
    EXPECT_EQ(settings->probe_interval_ms(), c.interval_ms) << c.patch;
    EXPECT_EQ(settings->retention_ms(), c.retention_ms) << c.patch;
  }
  // Without a patch: saved as loaded, thresholds logged, settings re-derived,
  // targets untouched.
  settings->set_probe_interval_ms(1);
  // Neither 1 ms value can result from a stored configuration, so both disappear only if the
  // update derives the settings anew.
  settings->set_retention_ms(1);
  // The cases above sent monitoring sections without a primary target, which reset it to 0. A
  // recognisable value is needed again to show that the empty update leaves it alone.
  probe::PRIMARY_TARGET.store(kEarlierPrimary);
  // Discards the lines of the four updates above, so the count below belongs to the empty update
  // alone.
  log.take();
  auto r = call("update_settings {}");
  ASSERT_EQ(r.body_case(), pb::Response::kConfig);
  EXPECT_EQ(settings->probe_interval_ms(), 750u);
  EXPECT_EQ(settings->retention_ms(), 48 * kHour);
  EXPECT_EQ(log.take().size(), 1u);
  EXPECT_EQ(probe::PRIMARY_TARGET.load(), kEarlierPrimary);
  EXPECT_TRUE(host_lookups.empty());
}

TEST_F(HandlerTest, ThresholdsFromTheSavedConfig) {
  // Thresholds that are zero or negative fall back to the defaults, here 2% and 150 ms, while the
  // positive 12.5 is taken as sent.
  call("update_settings { patch { monitoring { loss_threshold_pct: 0 latency_threshold_ms: -4 jitter_threshold_ms: 12.5 } } }");
  EXPECT_EQ(log.take(), Lines{"[zr-daemon] thresholds updated: loss=2% latency=150ms jitter=12.5ms"});
  EXPECT_EQ(eng->thresholds().jitter_ms, 12.5f);
}

TEST_F(HandlerTest, FailedSaveOrReadChangesNothing) {
  // A configuration from a newer version cannot be saved.
  pb::Config newer = store::default_config();
  // The store supports schema 1. The row is written with SQL below because a save through the
  // store would refuse it, which is just what the update has to run into.
  newer.set_schema_version(7);
  db->with([&](store::Store& s) {
    std::string bytes = newer.SerializeAsString();
    auto st = s.db().prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('config_proto_v1', ?1)");
    st->bind_blob(1, bytes.data(), bytes.size());
    ASSERT_TRUE(st->run().ok());
  });
  // Both values differ from those in force, so applying any part of the update before its save
  // would show in the checks below. Saving has to come first, and runtime settings, thresholds and
  // targets only after it succeeded.
  auto r = call("id: 12 update_settings { patch { monitoring { interval_ms: 5000 } logs { retention_hours: 9 } } }");
  expect_error(r, 12, pb::ERROR_CODE_INTERNAL, "config schema 7 is newer than supported schema 1");
  EXPECT_EQ(settings->probe_interval_ms(), 200u);
  EXPECT_EQ(settings->retention_ms(), 2 * kHour);
  EXPECT_TRUE(log.take().empty());  // thresholds not re-applied
  EXPECT_EQ(probe::PRIMARY_TARGET.load(), kEarlierPrimary);

  // A configuration that cannot be read is not replaced by patched defaults.
  db->with([](store::Store& s) { ASSERT_TRUE(s.db().exec("ALTER TABLE settings RENAME TO settings_away").ok()); });
  // With its table renamed, the configuration cannot be read at all. Carrying on from defaults
  // would overwrite the user's other sections once the table is readable again, so the update must
  // stop at the failed load.
  r = call("id: 13 update_settings { patch { logs { retention_hours: 9 } } }");
  ASSERT_EQ(r.body_case(), pb::Response::kErrorDetail);
  EXPECT_EQ(r.error_detail().code(), pb::ERROR_CODE_INTERNAL);
  // Only the prefix is compared, since the rest is SQLite's own wording.
  EXPECT_EQ(r.error().rfind("SQLite error: ", 0), 0u) << r.error();
  db->with([](store::Store& s) { ASSERT_TRUE(s.db().exec("ALTER TABLE settings_away RENAME TO settings").ok()); });
  // The row is still the one inserted above, so neither failed update wrote anything. It also
  // shows that a newer configuration can be read; only saving it is refused.
  EXPECT_EQ(stored_config().schema_version(), 7u);
  EXPECT_EQ(settings->retention_ms(), 2 * kHour);
}

TEST_F(HandlerTest, CustomTargetOnlyWithItsSectionAndItPinsTheEndpoint) {
  host_result = std::vector<engine::IpAddress>{*engine::IpAddress::parse("192.0.2.7")};
  call("update_settings { patch { custom_target { enabled: true label: \"lab\" host: \"lab.example\" port: 443 } } }");
  EXPECT_EQ(host_lookups, Lines{"lab.example"});
  EXPECT_TRUE(name_lookups.empty());
  // The patch has no monitoring section, so the primary target is neither looked up nor reset.
  EXPECT_EQ(probe::PRIMARY_TARGET.load(), kEarlierPrimary);
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  // The first line reports the thresholds, which every accepted update applies again before it
  // turns to the targets.
  EXPECT_EQ(lines[1], "[zr-daemon] custom target pinned: \"lab\" @ 192.0.2.7:443");

  // Pinned: a reported server target is acknowledged and ignored.
  expect_ack(call("id: 4 set_server_target { target { label: \"g\" host: \"198.51.100.1\" port: 1 } }"), 4);
  EXPECT_TRUE(log.take().empty());

  // Should the disabled target be looked up after all, it would now fail to resolve, and the count
  // below would rise as well.
  host_result.reset();
  call("update_settings { patch { custom_target { enabled: false } } }");
  EXPECT_EQ(host_lookups.size(), 1u);  // disabled: nothing to look up
  lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[zr-daemon] custom target cleared \u2014 auto detection resumes");
}

// Each lookup is bounded on its own; a patch carrying both targets must not
// wait for them one after the other.
TEST_F(HandlerTest, BothTargetsOfOnePatchAreLookedUpSideBySide) {
  // Shared with the hook, because std::function needs a copyable callable and a promise cannot be
  // copied.
  auto custom_started = std::make_shared<std::promise<void>>();
  bool side_by_side = false;
  HandlerHooks hooks;
  // The primary lookup waits for the custom one to begin. If they ran in turn with the primary
  // first, nobody would fulfil the promise during this wait, and the flag would stay false.
  hooks.resolve_ipv4 = [&, started = custom_started->get_future().share()](const std::string&) {
    side_by_side = started.wait_for(testwait::kGenerous) == std::future_status::ready;
    return std::optional<probe::Ipv4>();
  };
  hooks.resolve_host = [custom_started](const std::string&, uint16_t) {
    // A promise can be fulfilled only once, which is enough because the patch causes a single host
    // lookup.
    custom_started->set_value();
    return std::optional<std::vector<engine::IpAddress>>();
  };
  // Generous, so that the handler does not give up on the primary lookup while that still waits
  // for the other. The flag is then written before the answer arrives and the case reads it.
  hooks.lookup_limit = std::chrono::seconds(30);
  hooks.log = [](const std::string&) {};
  hooks.now_ms = [] { return kNow; };
  h = std::make_shared<DaemonHandler>(eng, db, eng->status_watch(), settings, eng->event_log(), pool,
                                      hooks);
  auto r = call("update_settings { patch { monitoring { primary_target: \"probe.example\" } "
                "custom_target { enabled: true host: \"game.example\" } } }");
  ASSERT_EQ(r.body_case(), pb::Response::kConfig) << r.DebugString();
  EXPECT_TRUE(side_by_side);
}

TEST_F(HandlerTest, ServerTargetsOnlyAsWholeAddressLiterals) {
  struct Case {
    const char* target;  // text of the target message, or nullptr for none
    const char* line;
  } cases[] = {
      {"label: \"g\" host: \"192.0.2.1\" port: 70000", "[zr-daemon] game target: \"g\" @ 192.0.2.1:65535"},
      {"label: \"v6\" host: \"2001:0db8::0001\" port: 3074", "[zr-daemon] game target: \"v6\" @ 2001:db8::1:3074"},
      {"host: \"127.1\"", "[zr-daemon] game target cleared"},
      {"host: \"01.2.3.4\"", "[zr-daemon] game target cleared"},
      {"host: \"0x7f.0.0.1\"", "[zr-daemon] game target cleared"},
      {"host: \"fe80::1%lo\"", "[zr-daemon] game target cleared"},
      {"host: \" 1.2.3.4\"", "[zr-daemon] game target cleared"},
      {"host: \"[::1]\"", "[zr-daemon] game target cleared"},
      {"host: \"game.example\" port: 80", "[zr-daemon] game target cleared"},
      {"host: \"1.2.3.4\\0junk\"", "[zr-daemon] game target cleared"},
      {"", "[zr-daemon] game target cleared"},
      {nullptr, "[zr-daemon] game target cleared"},
  };
  for (const auto& c : cases) {
    // An empty string sends a target without fields, a null pointer sends no target at all. Both
    // must clear.
    const std::string req = c.target ? std::string("id: 5 set_server_target { target { ") + c.target + " } }"
                                     : std::string("id: 5 set_server_target {}");
    SCOPED_TRACE(req);
    expect_ack(call(req), 5);
    EXPECT_EQ(log.take(), Lines{c.line});
  }
}

TEST_F(HandlerTest, NetworkContextLogsOnlyRealChanges) {
  expect_ack(call("id: 1 set_network_context { context { kind: INTERFACE_KIND_WIFI name: \"home\" rssi_dbm: -50 } }"), 1);
  // Only the signal strength differs, and that changes too often to be worth a line. The log is
  // read after both calls, so a single line proves that the second was silent.
  call("set_network_context { context { kind: INTERFACE_KIND_WIFI name: \"home\" rssi_dbm: -70 } }");
  EXPECT_EQ(log.take(), Lines{"[zr-daemon] network: \"home\" (kind=1 vpn=false)"});
  // The same network with VPN switched on counts as a real change and is logged.
  call("set_network_context { context { kind: INTERFACE_KIND_WIFI name: \"home\" vpn: true } }");
  EXPECT_EQ(log.take(), Lines{"[zr-daemon] network: \"home\" (kind=1 vpn=true)"});
  expect_ack(call("id: 2 set_network_context {}"), 2);  // clears, silently
  EXPECT_TRUE(log.take().empty());
}

TEST_F(HandlerTest, ClearAnswersOnlyAfterTheWriterFinished) {
  writer_store->hold(true);
  // Needs a thread of its own because the request blocks until the writer has cleared, and the
  // writer is held.
  auto answer = std::async(std::launch::async, [&] { return call("id: 21 clear_history {}"); });
  // EXPECT, not ASSERT: leaving here would destroy the future, whose destructor waits for the
  // request, while the clear is still held. A slow machine cannot make this check fail, since the
  // answer cannot come before the release.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  writer_store->hold(false);
  expect_ack(answer.get(), 21);
  EXPECT_EQ(writer_store->clears, 1);

  // The writer's own text has to reach the client, so that a failed clear is not taken for a
  // finished one.
  writer_store->fail = "SQLite error: disk I/O error";
  expect_error(call("id: 22 clear_history {}"), 22, pb::ERROR_CODE_INTERNAL, "SQLite error: disk I/O error");
}

TEST_F(HandlerTest, SettingsAndBacklog) {
  auto r = call("id: 30 get_settings {}");
  ASSERT_EQ(r.body_case(), pb::Response::kConfig);
  // Nothing has been saved yet, so reading the settings yields the defaults rather than an error.
  EXPECT_TRUE(MessageDifferencer::Equals(r.config(), store::default_config()));

  eng->pause();  // publishes a status change
  eng->resume();
  const uint64_t last = eng->event_log()->last_seq();
  ASSERT_GE(last, 2u);
  auto all = call("get_event_backlog {}");
  ASSERT_EQ(all.body_case(), pb::Response::kEvents);
  // Sequence numbers start at 1 and have no gaps, so the full backlog holds as many events as the
  // last number says.
  EXPECT_EQ(static_cast<uint64_t>(all.events().events_size()), last);
  // The bound is exclusive: asking since 1 starts with event 2 and returns one event fewer than
  // the whole backlog.
  auto tail = call("get_event_backlog { since_seq: 1 }");
  ASSERT_EQ(static_cast<uint64_t>(tail.events().events_size()), last - 1);
  EXPECT_EQ(tail.events().events(0).seq(), 2u);
}

}  // namespace
}  // namespace zr::handler

namespace zr::handler {
namespace {

TEST_F(HandlerTest, AsyncSideAnswersAndSubscribes) {
  asio::io_context io;
  std::vector<pb::Response> answers;
  std::vector<uint64_t> replayed;
  uint64_t live_seq = 0;
  server::Subscribed sub;
  uint64_t last_at_subscription = 0;
  // Keeps run() going while the task waits on the blocking pool.
  auto guard = asio::make_work_guard(io);
  // The coroutine refers to locals of the test. That holds because run() returns only after the
  // guard is released, which is the coroutine's last step.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The three requests take both routes through handle(): the status is answered on this
        // executor, the other two on the blocking pool. Each is awaited before the next, so the
        // answers stand in request order.
        answers.push_back(co_await h->handle(text<pb::Request>("id: 1 get_current_status {}")));
        answers.push_back(co_await h->handle(text<pb::Request>("id: 2 get_settings {}")));
        answers.push_back(co_await h->handle(text<pb::Request>("id: 3 pause_monitoring {}")));
        last_at_subscription = eng->event_log()->last_seq();
        // Subscribing comes before the replay, so an event published between the two would show up
        // in the receiver instead of being lost.
        sub = co_await h->subscribe();
        for (auto& e : co_await h->events_since(0)) replayed.push_back(e.seq());
        eng->resume();  // a status change after the subscription
        auto got = co_await sub.receiver->recv();
        // Anything but an event leaves live_seq at 0, which the comparison after the run rejects.
        if (got.kind == server::Received::Kind::kEvent) live_seq = got.event->seq();
        guard.reset();
      },
      asio::detached);
  io.run();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].body_case(), pb::Response::kStatus);
  EXPECT_EQ(answers[1].body_case(), pb::Response::kConfig);
  EXPECT_EQ(answers[1].id(), 2u);
  EXPECT_EQ(answers[2].body_case(), pb::Response::kAck);
  ASSERT_FALSE(replayed.empty());
  // The live event follows the last replayed one directly, so a client that joins replay and
  // subscription sees neither a gap nor a repeat.
  EXPECT_EQ(live_seq, replayed.back() + 1);
  // The subscriber starts from the status of its position: paused, as the
  // last event before it said.
  EXPECT_EQ(sub.position, last_at_subscription);
  ASSERT_TRUE(sub.status.has_value());
  EXPECT_TRUE(sub.status->monitoring_paused());
}

// Updates whose names never resolve wait for their lookups without holding
// a thread of the blocking pool (two here) or the settings lock: other
// requests, and other updates, are answered meanwhile.
TEST_F(HandlerTest, SlowLookupsDelayOnlyTheirOwnUpdates) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  HandlerHooks hooks;
  // Counts the lookups that have started, so the case can tell when all lookup threads are
  // occupied.
  auto entered = std::make_shared<std::atomic<int>>(0);
  hooks.resolve_host = [released, entered](const std::string&, uint16_t) {
    ++*entered;
    released.wait();  // a resolver that does not answer
    return std::optional<std::vector<engine::IpAddress>>();
  };
  hooks.resolve_ipv4 = [released, entered](const std::string&) {
    ++*entered;
    released.wait();
    return std::optional<probe::Ipv4>();
  };
  // Long enough for the three quick requests to be answered first, yet short enough that the slow
  // updates give up while their resolvers still hang.
  hooks.lookup_limit = std::chrono::milliseconds(1500);
  // Slow updates finish on different pool threads, so their lines need a lock, unlike in the
  // fixture's own hook.
  hooks.log = [this](const std::string& line) {
    std::lock_guard lock(lookups_mu);
    handler_lines.push_back(line);
  };
  hooks.now_ms = [] { return kNow; };
  h = std::make_shared<DaemonHandler>(eng, db, eng->status_watch(), settings, eng->event_log(), pool,
                                      hooks);
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  // Twelve updates with two lookups each make 24 lookups for four lookup threads, and six times as
  // many updates as the pool has threads. If a waiting update held a pool thread, the quick
  // requests could not get through.
  constexpr int kSlow = 12;
  std::mutex mu;
  std::vector<uint64_t> order;  // request ids as answered
  // The runner thread appends while the test thread polls the size, so both take mu.
  auto record = [&](const pb::Response& r) {
    std::lock_guard lock(mu);
    order.push_back(r.id());
  };
  for (int i = 0; i < kSlow; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          record(co_await h->handle(text<pb::Request>(
              "id: " + std::to_string(100 + i) +
              " update_settings { patch { custom_target { enabled: true host: \"silent.example\" } "
              "monitoring { primary_target: \"quiet.example\" } } }")));
        },
        asio::detached);
  }
  // The executor gets its own thread because the test thread has to watch the counter and add
  // requests while the slow updates wait.
  std::thread runner([&] { io.run(); });
  // Once the lookup lane is full of lookups that hang.
  EXPECT_TRUE(testwait::until([&] { return entered->load() >= 4; }));
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The three are sent one after another, so their ids must appear in this order. The second
        // is itself an update, but it names no host: it would hang only if a waiting update held
        // the settings lock.
        record(co_await h->handle(text<pb::Request>("id: 1 get_settings {}")));
        record(co_await h->handle(text<pb::Request>("id: 2 update_settings { patch { logs { retention_hours: 5 } } }")));
        record(co_await h->handle(text<pb::Request>("id: 3 get_recent_measurements {}")));
      },
      asio::detached);
  // Waits for all 15 answers before the resolvers are released, so the slow updates have to end
  // through the lookup limit and not because a name finally answered.
  testwait::until([&] {
    std::lock_guard lock(mu);
    return order.size() == kSlow + 3;
  });
  // Must come before the handler goes away, since joining its lookup threads would otherwise wait
  // for hooks that never return.
  release->set_value();
  // Without the guard, run() returns once it has no work left, and only then can the runner be
  // joined.
  guard.reset();
  runner.join();

  ASSERT_EQ(order.size(), static_cast<size_t>(kSlow + 3));
  EXPECT_EQ((std::vector<uint64_t>(order.begin(), order.begin() + 3)), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(settings->retention_ms(), 5 * kHour);
  // Each slow update gave up on its lookup, saved, and said so.
  EXPECT_EQ(std::count(handler_lines.begin(), handler_lines.end(),
                       "[zr-daemon] custom target host \"silent.example\" did not resolve"),
            kSlow);
  EXPECT_EQ(std::count(handler_lines.begin(), handler_lines.end(),
                       "[zr-daemon] primary target \"quiet.example\" did not resolve \u2014 keeping 192.0.2.5"),
            kSlow);
  // Unlike a primary target, a custom host that does not resolve is still saved.
  EXPECT_EQ(stored_config().custom_target().host(), "silent.example");
}

// Lookups run before the settings lock, so a slow one can finish after a
// later update's: whichever update saves last also sets the target last,
// and the target in force is always the stored one's.
TEST_F(HandlerTest, TargetInForceBelongsToTheStoredConfiguration) {
  HandlerHooks hooks;
  hooks.resolve_host = [](const std::string& host, uint16_t) {
    if (host == "slow.example") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::optional<std::vector<engine::IpAddress>>(
        {*engine::IpAddress::parse(host == "slow.example" ? "192.0.2.1" : "192.0.2.2")});
  };
  hooks.log = [](const std::string&) {};
  hooks.now_ms = [] { return kNow; };
  h = std::make_shared<DaemonHandler>(eng, db, eng->status_watch(), settings, eng->event_log(), pool,
                                      hooks);
  asio::io_context io;
  std::vector<uint64_t> order;
  for (const char* host : {"slow.example", "fast.example"}) {
    asio::co_spawn(
        io,
        [&, host]() -> asio::awaitable<void> {
          auto r = co_await h->handle(text<pb::Request>(
              std::string("id: ") + (host[0] == 's' ? "1" : "2") +
              " update_settings { patch { custom_target { enabled: true port: 443 host: \"" + host + "\" } } }"));
          order.push_back(r.id());
        },
        asio::detached);
  }
  io.run();
  // The fast update overtakes the slow one although it was sent second, so no update waits for
  // another's lookup.
  EXPECT_EQ(order, (std::vector<uint64_t>{2, 1}));
  EXPECT_EQ(stored_config().custom_target().host(), "slow.example");
  const auto status = eng->proto_status();
  EXPECT_TRUE(status.server_present());
  // The patch sends no label, so the host serves as one. Together with the stored host it shows
  // that the later save also decided the target.
  EXPECT_EQ(status.server_label(), "slow.example");
}

// The history kinds through the handler: a realtime session with three
// markers, a switch of application, the end of the session, and a marker
// with no session open. The clock moves 10 s per store operation.
TEST_F(HandlerTest, RealtimeSessionsAndMarkersThroughTheHandler) {
  auto clock_ms = std::make_shared<std::atomic<uint64_t>>(kNow);
  HandlerHooks hooks;
  // fetch_add returns the value before the addition, so the first operation sees kNow itself, the
  // next kNow + 10,000 and so on. Each step of the case thus has a time that can be worked out in
  // advance.
  hooks.now_ms = [clock_ms] { return clock_ms->fetch_add(10'000); };
  h = std::make_shared<DaemonHandler>(eng, db, eng->status_watch(), settings, eng->event_log(), pool,
                                      hooks);
  // Session ids are made of the start time and the process id. A is opened by the first operation
  // and therefore carries kNow.
  const std::string a_id = "session-" + std::to_string(kNow) + "-" + std::to_string(::getpid());

  expect_ack(call("id: 1 set_realtime_session { activity { active: true app_label: \"A\" "
                  "bundle_id: \"com.example.a\" kind: REALTIME_ACTIVITY_KIND_GAME "
                  "confidence_level: DETECTION_CONFIDENCE_HIGH } }"),
             1);
  for (uint64_t id : {2, 3, 4}) expect_ack(call("id: " + std::to_string(id) + " mark_lag { note: \"Felt lag\" }"), id);
  expect_ack(call("id: 5 set_realtime_session { activity { active: true app_label: \"B\" "
                  "bundle_id: \"com.example.b\" kind: REALTIME_ACTIVITY_KIND_CALL } }"),
             5);

  auto list = call("id: 6 get_sessions {}");
  ASSERT_EQ(list.body_case(), pb::Response::kSessions) << list.DebugString();
  // Newest first: B, still open and without an end, stands before A.
  ASSERT_EQ(list.sessions().sessions_size(), 2);
  EXPECT_EQ(list.sessions().sessions(0).bundle_id(), "com.example.b");
  EXPECT_FALSE(list.sessions().sessions(0).has_end_ts());
  EXPECT_EQ(list.sessions().sessions(1).id(), a_id);
  // A began at kNow, its markers took the next three steps, and B took the one after them: 4 *
  // 10,000 ms. No separate request ended A.
  EXPECT_EQ(list.sessions().sessions(1).end_ts(), kNow + 40'000);  // closed when B began

  auto a = call("id: 7 get_session { id: \"" + a_id + "\" }");
  ASSERT_EQ(a.body_case(), pb::Response::kSession) << a.DebugString();
  ASSERT_EQ(a.session().markers_size(), 3);
  for (int i = 0; i < 3; ++i) {
    // Marker ids hold the time and a running number from 0: the first is taken at kNow + 10,000
    // and ends in -0, the third at kNow + 30,000 and ends in -2. Equal notes are not merged.
    EXPECT_EQ(a.session().markers(i).id(),
              "marker-" + std::to_string(kNow + 10'000 * (i + 1)) + "-" + std::to_string(i));
  }

  // An inactive activity ends B and opens nothing, which leaves the next marker without a session.
  expect_ack(call("id: 8 set_realtime_session { activity { active: false } }"), 8);
  expect_error(call("id: 9 mark_lag { note: \"Felt lag\" }"), 9, pb::ERROR_CODE_INTERNAL,
               "no active realtime session");

  // A window of 0 hours is answered with a report and not refused.
  EXPECT_EQ(call("id: 10 get_report { window_hours: 0 }").body_case(), pb::Response::kReport);
  EXPECT_EQ(call("id: 11 get_incidents {}").body_case(), pb::Response::kIncidents);
}

// A new session takes the network of the status last published, which is
// what the user sees at that moment, not a context pushed since.
TEST_F(HandlerTest, NewSessionsRecordTheNetworkOfThePublishedStatus) {
  auto clock_ms = std::make_shared<std::atomic<uint64_t>>(kNow);
  HandlerHooks hooks;
  hooks.now_ms = [clock_ms] { return clock_ms->fetch_add(1'000); };
  h = std::make_shared<DaemonHandler>(eng, db, eng->status_watch(), settings, eng->event_log(), pool,
                                      hooks);
  // A bundle not seen before opens a new session, which comes first in the list. The empty summary
  // returned for an empty list keeps the checks that follow from reaching past its end.
  auto open_network = [this](const std::string& bundle) {
    expect_ack(call("id: 1 set_realtime_session { activity { active: true bundle_id: \"" + bundle + "\" } }"), 1);
    auto list = call("id: 2 get_sessions {}");
    EXPECT_EQ(list.body_case(), pb::Response::kSessions) << list.DebugString();
    return list.sessions().sessions_size() > 0 ? list.sessions().sessions(0) : pb::SessionSummary{};
  };

  auto first = open_network("com.example.a");
  EXPECT_EQ(first.bundle_id(), "com.example.a");
  EXPECT_FALSE(first.has_network());  // nothing published yet

  expect_ack(call("id: 3 set_network_context { context { kind: INTERFACE_KIND_WIFI name: \"Home\" rssi_dbm: -50 } }"),
             3);
  // Setting the context does not by itself publish it; this call puts "Home" into the status that
  // the next session will copy.
  eng->broadcast_status();
  // Known to the engine but not yet published, so the session opened next must not record it.
  expect_ack(call("id: 4 set_network_context { context { kind: INTERFACE_KIND_ETHERNET name: \"Cafe\" } }"), 4);
  auto second = open_network("com.example.b");
  EXPECT_EQ(second.bundle_id(), "com.example.b");
  ASSERT_TRUE(second.has_network());
  EXPECT_EQ(second.network().name(), "Home");
  EXPECT_EQ(second.network().kind(), pb::INTERFACE_KIND_WIFI);
  EXPECT_EQ(second.network().rssi_dbm(), -50);
}

// The export through the handler, with HOME pointing at a folder whose name
// holds a space and a quote: the archive's path on success, on the desktop
// the user-dirs file names; without that folder, in the home folder; when
// tar fails, code 5 with tar's failure text and nothing left behind.
TEST_F(HandlerTest, ExportAnswersTheArchivePathOrCodeFive) {
  namespace fs = std::filesystem;
  // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char tmpl[] = "/tmp/zr-export-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  const fs::path home = root / "Ana's home";
  const fs::path support = home / ".local" / "share" / "Korvanelle";
  fs::create_directories(support);
  fs::create_directories(home / ".config");
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // export reads it. $HOME stays literal here and must be expanded by the reader.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  fs::create_directories(home / "Schreibtisch");
  const char* saved = std::getenv("HOME");
  // Copied at once, because a later setenv may invalidate the pointer that getenv returned. The
  // pointer itself is used afterwards only to tell unset from empty.
  const std::string old = saved ? saved : "";
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string oldConfig = savedConfig ? savedConfig : "";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");

  // Goes through handle() rather than call(), since the export is answered there and not by
  // handle_blocking.
  auto export_now = [&](uint64_t id) {
    pb::Request r;
    r.set_id(id);
    // Merely asking for the mutable field selects it as the body; the request has no fields to
    // fill in.
    r.mutable_export_diagnostics();
    return testing::handle_to_answer(*h, r);
  };
  // Counts what an export left in the support folder by name prefix; each comparison adds 0 or 1.
  auto snapshots_left = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(support)) {
      n += e.path().filename().string().rfind("diag-snapshot-", 0) == 0;
    }
    return n;
  };

  pb::Response ok = export_now(21);
  EXPECT_EQ(ok.id(), 21u);
  ASSERT_EQ(ok.body_case(), pb::Response::kExportResult) << ok.DebugString();
  const fs::path archive = ok.export_result().file_path();
  EXPECT_EQ(archive.parent_path(), home / "Schreibtisch");
  EXPECT_EQ(archive.filename().string().rfind("Korvanelle-diagnostics-", 0), 0u);
  // extension() gives only the last suffix, so a name ending in .tar.gz yields .gz.
  EXPECT_EQ(archive.extension(), ".gz");
  EXPECT_TRUE(fs::is_regular_file(archive));
  EXPECT_EQ(snapshots_left(), 0);

  // The user-dirs file still names this folder, so the export has to notice that it is gone and
  // fall back.
  fs::remove_all(home / "Schreibtisch");
  pb::Response at_home = export_now(22);
  ASSERT_EQ(at_home.body_case(), pb::Response::kExportResult) << at_home.DebugString();
  EXPECT_EQ(fs::path(at_home.export_result().file_path()).parent_path(), home);
  EXPECT_TRUE(fs::is_regular_file(at_home.export_result().file_path()));

  // A tar that fails.
  fs::create_directories(root / "bin");
  // Put first in PATH below, this script is found before the real tar and fails at once with
  // status 2.
  std::ofstream(root / "bin" / "tar") << "#!/bin/sh\nexit 2\n";
  fs::permissions(root / "bin" / "tar", fs::perms::owner_all);
  const char* savedPath = std::getenv("PATH");
  const std::string oldPath = savedPath ? savedPath : "";
  ::setenv("PATH", ((root / "bin").string() + ":" + oldPath).c_str(), 1);
  expect_error(export_now(23), 23, pb::ERROR_CODE_INTERNAL, "tar failed to build diagnostics archive");
  ::setenv("PATH", oldPath.c_str(), 1);
  // The snapshot has to be removed on the failing path too, or each failed export would leave a
  // copy of the data behind.
  EXPECT_EQ(snapshots_left(), 0);

  // The environment belongs to the whole process, so later cases would otherwise see a home folder
  // that no longer exists. A variable that was unset is unset again, not set to empty.
  if (saved) ::setenv("HOME", old.c_str(), 1); else ::unsetenv("HOME");
  if (savedConfig) ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  fs::remove_all(root);
}

// The answer to an update is what is in force, so that the application can
// show a value the service did not take: a primary target that does not
// resolve leaves the previous one in force (and stored), and a custom port
// is used at most 65535.
TEST_F(HandlerTest, UpdateAnswersTheTargetsInForceNotRefusedText) {
  HandlerHooks hooks;
  hooks.resolve_ipv4 = [](const std::string& host) -> std::optional<probe::Ipv4> {
    if (host == "good.example") return *probe::parse_ipv4("192.0.2.7");
    return std::nullopt;
  };
  hooks.resolve_host = [](const std::string&, uint16_t) {
    return std::optional<std::vector<engine::IpAddress>>({*engine::IpAddress::parse("192.0.2.9")});
  };
  hooks.log = [this](const std::string& line) { handler_lines.push_back(line); };
  hooks.now_ms = [] { return kNow; };
  h = std::make_shared<DaemonHandler>(eng, db, eng->status_watch(), settings, eng->event_log(), pool, hooks);

  // The rows build on each other: a refused text is answered with the target accepted before it.
  // "not a host!!" keeps good.example from the first row, and "nowhere.example" keeps the literal
  // from the third.
  const struct {
    const char* sent;
    const char* answered;
    const char* in_force;
  } cases[] = {
      {"good.example", "good.example", "192.0.2.7"},
      {"not a host!!", "good.example", "192.0.2.7"},
      {"198.51.100.4", "198.51.100.4", "198.51.100.4"},
      {"nowhere.example", "198.51.100.4", "198.51.100.4"},
      {"", "", nullptr},  // the default target
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    auto r = call(std::string("update_settings { patch { monitoring { interval_ms: 200 primary_target: \"") + c.sent +
                  "\" } } }");
    ASSERT_EQ(r.body_case(), pb::Response::kConfig) << r.DebugString();
    EXPECT_EQ(r.config().monitoring().primary_target(), c.answered);
    EXPECT_EQ(r.config().monitoring().interval_ms(), 200u);  // the rest of the section as sent
    // Answer and store must agree, so the refused text is not saved and cannot return at the next
    // start.
    EXPECT_TRUE(MessageDifferencer::Equals(r.config(), stored_config()));
    // The default target is represented by 0.
    EXPECT_EQ(probe::PRIMARY_TARGET.load(), c.in_force ? *probe::parse_ipv4(c.in_force) : 0u);
  }
  EXPECT_EQ(std::count(handler_lines.begin(), handler_lines.end(),
                       "[zr-daemon] primary target \"not a host!!\" did not resolve \u2014 keeping 192.0.2.7"),
            1);

  auto r = call("update_settings { patch { custom_target { enabled: true host: \"game.example\" port: 70000 } } }");
  ASSERT_EQ(r.body_case(), pb::Response::kConfig) << r.DebugString();
  // 70000 does not fit a port number and is lowered to the highest one, in the answer as well as
  // in the store.
  EXPECT_EQ(r.config().custom_target().port(), 65535u);
  EXPECT_EQ(stored_config().custom_target().port(), 65535u);
  EXPECT_EQ(r.config().custom_target().host(), "game.example");
}

}  // namespace
}  // namespace zr::handler
