/*
 * Seeds one in-memory SQLite database, keeps a serialised copy, and answers protobuf requests with
 * an engine and handler built over that store. ask() records in two flags what a request may have
 * changed; begin_input() reads and clears them, so it has to run between inputs or one input's
 * changes reach the next. subscribe() raises neither flag. Both drive the handler's coroutines to
 * the end on the rig's own io_context, so callers see plain blocking calls.
 */
#include "handler_rig.h"

#include <sqlite3.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/runtime_settings.h"
#include "engine/server_target.h"
#include "handler/daemon_handler.h"
#include "probe/latency_target.h"
#include "store/config.h"
#include "store/engine_store.h"

namespace zr::fuzz {
namespace {

namespace pb = korvanelle::v1;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "handler rig: %s\n", what.c_str());
  std::abort();
}

class FixedClock final : public engine::Clock {
 public:
  explicit FixedClock(uint64_t epoch_ms) : epoch_ms_(epoch_ms) {}
  uint64_t epoch_ms() override { return epoch_ms_; }
  // Monotonic time stands still, so a span measured between two readings is zero. One hour past
  // the epoch leaves room to subtract shorter spans without going below it.
  std::chrono::steady_clock::time_point monotonic() override {
    return std::chrono::steady_clock::time_point(std::chrono::hours(1));
  }

 private:
  uint64_t epoch_ms_;
};

// Names under .invalid never resolve (and neither does the empty name);
// any other name stands for one documentation address, so a lookup never
// leaves the process.
bool resolves(const std::string& host) {
  constexpr std::string_view kNever = ".invalid";
  // The size test comes first because it guards the subtraction: "a.invalid" has 9 bytes and is
  // compared from offset 1, while a name shorter than 8 bytes would wrap round.
  return !host.empty() && !(host.size() >= kNever.size() &&
                            host.compare(host.size() - kNever.size(), kNever.size(), kNever) == 0);
}

std::optional<probe::Ipv4> fake_ipv4(const std::string& host) {
  if (!resolves(host)) return std::nullopt;
  return probe::Ipv4{0xC0000201};  // 192.0.2.1
}

// Answers with one address of each family, so callers meet IPv4 and IPv6 together; the second
// argument plays no part.
std::optional<std::vector<engine::IpAddress>> fake_host(const std::string& host, uint16_t) {
  if (!resolves(host)) return std::nullopt;
  return std::vector<engine::IpAddress>{*engine::IpAddress::parse("192.0.2.1"),
                                        *engine::IpAddress::parse("2001:db8::1")};
}

store::Store open_memory() {
  auto opened = store::Store::open(":memory:");
  if (!opened.ok()) fail("cannot open a database in memory: " + opened.error().text());
  return std::move(opened).value();
}

// What a request may change beyond its answer.
struct Effects {
  bool store = false;
  bool service = false;  // the engine, the settings cells, the primary target
};

// A request kind not listed counts as changing nothing. A new kind that writes needs a case here,
// or its changes survive into the next input.
Effects effects_of(const pb::Request& request) {
  switch (request.body_case()) {
    case pb::Request::kUpdateSettings:
      return {true, true};
    case pb::Request::kClearHistory:
    case pb::Request::kSetRealtimeSession:
    case pb::Request::kMarkLag:
      return {true, false};
    case pb::Request::kPauseMonitoring:
    case pb::Request::kResumeMonitoring:
    case pb::Request::kSetServerTarget:
    case pb::Request::kSetNetworkContext:
      return {false, true};
    default:
      return {};
  }
}

}  // namespace

// The copy in seeded_ is taken after the history and the settings are in, and before the seed
// moves into store_. The first input therefore runs on the seeding database itself, later ones on
// that or on a restored copy.
HandlerRig::HandlerRig(const std::string& history_sql, uint64_t now_ms)
    : now_ms_(now_ms), blocking_(2, runtime::Pool::kIdleExit, 2) {
  store::Store seed = open_memory();
  if (auto r = seed.db().exec(history_sql); !r.ok())
    fail("the history does not load: " + r.error().text());
  // The retention the history was written for, stored as the service
  // stores it.
  pb::Config config = store::default_config();
  config.mutable_logs()->set_retention_hours(24);
  if (auto r = store::save_config_sync(seed, config); !r.ok())
    fail("cannot store the settings: " + r.error().text());
  sqlite3_int64 size = 0;
  // With flags 0 SQLite returns a buffer of its own allocation, which the rig must release with
  // sqlite3_free once the bytes are in seeded_.
  unsigned char* bytes = sqlite3_serialize(seed.db().raw(), "main", &size, 0);
  if (bytes == nullptr) fail("cannot serialise the seeded database");
  seeded_.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  sqlite3_free(bytes);
  store_ = std::make_shared<store::SharedStore>(std::move(seed));
  build_service();
}

HandlerRig::~HandlerRig() {
  // The handler goes before the engine it was built from. Joining the pool here, in the body, ends
  // its work while the store and io_context members still exist.
  handler_.reset();
  engine_.reset();
  blocking_.join();
}

void HandlerRig::restore_store() {
  store_->with([&](store::Store& s) {
    // Each restore needs a fresh copy, since the database writes into the buffer it is given. It
    // must come from SQLite's allocator because the flags below let SQLite resize and free it.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(seeded_.size()));
    if (copy == nullptr) fail("out of memory for the database");
    std::memcpy(copy, seeded_.data(), seeded_.size());
    const auto size = static_cast<sqlite3_int64>(seeded_.size());
    const int rc = sqlite3_deserialize(s.db().raw(), "main", copy, size, size,
                                       SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK) fail("cannot restore the seeded database: " + std::string(sqlite3_errstr(rc)));
  });
}

void HandlerRig::build_service() {
  handler_.reset();
  engine_.reset();

  engine::EngineDeps deps;
  deps.store = std::make_shared<store::EngineStore>(store_);
  deps.clock = std::make_shared<FixedClock>(now_ms_);
  deps.log = [](std::string_view) {};
  engine_ = std::make_shared<engine::Engine>(std::move(deps));
  // The retention the history was written for (the stored settings say the
  // same).
  settings_ = std::make_shared<engine::RuntimeSettings>(200, 24 * 3'600'000ull);
  // This variable is global to the process, so a new engine alone would not undo what an earlier
  // request set.
  probe::PRIMARY_TARGET.store(0);

  handler::HandlerHooks hooks;
  hooks.resolve_ipv4 = fake_ipv4;
  hooks.resolve_host = fake_host;
  hooks.log = [](const std::string&) {};
  // Captures the time by value, so the hook does not depend on the rig's address.
  hooks.now_ms = [now = now_ms_] { return now; };
  hooks.after_history = [] {};
  handler_ = std::make_shared<handler::DaemonHandler>(
      engine_, store_, engine_->status_watch(), settings_, engine_->event_log(), blocking_, hooks);
}

void HandlerRig::begin_input() {
  // The handler keeps figures of open sessions between requests: after a
  // restored database it starts afresh, so an input's answers depend on it
  // alone.
  if (store_changed_) restore_store();
  // A service change alone keeps the database; a store change costs both steps, with the restore
  // first so that the new engine and handler start on the seeded data.
  if (service_changed_ || store_changed_) build_service();
  store_changed_ = service_changed_ = false;
}

pb::Response HandlerRig::ask(pb::Request request) {
  const Effects effects = effects_of(request);
  // The flags are raised before the request runs and add up over an input: kMarkLag followed by
  // kPauseMonitoring leaves both true, even if the handler refuses one of them.
  store_changed_ = store_changed_ || effects.store;
  service_changed_ = service_changed_ || effects.service;
  if (request.body_case() == pb::Request::kExportDiagnostics)
    return handler_->handle_blocking(request);
  std::optional<pb::Response> answer;
  // The coroutine holds request and answer by reference, which works because run() below blocks in
  // this frame until the context has no work left.
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> { answer = co_await handler_->handle(std::move(request)); },
      asio::detached);
  // A run() that ends for lack of work leaves the context stopped; without the restart the next
  // run() would return at once and the coroutine would never start.
  io_.restart();
  io_.run();
  // asio::detached drops an exception that escapes the coroutine, so a throwing handler shows up
  // here as a missing answer.
  if (!answer) fail("the handler gave no answer");
  return std::move(*answer);
}

std::vector<pb::Event> HandlerRig::subscribe(uint64_t since_seq) {
  std::vector<pb::Event> backlog;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        // The receiver is taken before the backlog is read and lives until the coroutine ends, so
        // an event arriving in between is not lost to both.
        auto subscribed = co_await handler_->subscribe();
        if (since_seq != 0) backlog = co_await handler_->events_since(since_seq);
      },
      asio::detached);
  io_.restart();
  io_.run();
  return backlog;
}

}  // namespace zr::fuzz
