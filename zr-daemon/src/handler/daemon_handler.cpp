#include "handler/daemon_handler.h"

#include <malloc.h>

#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <limits>
#include <sstream>
#include <utility>

#include "handler/bounded.h"
#include "handler/custom_target.h"
#include "handler/diagnostics.h"
#include "handler/history.h"
#include "handler/limits.h"
#include "handler/measurement_proto.h"
#include "handler/responses.h"
#include "handler/windows.h"
#include "history/incidents.h"
#include "history/sessions.h"
#include "handler/event_receiver.h"
#include "probe/latency_target.h"
#include "protocol/protocol.h"
#include "runtime/co.h"
#include "store/config.h"
#include "store/measurements.h"
#include "util/clock.h"

namespace zr::handler {

namespace {

using namespace asio::experimental::awaitable_operators;
using Body = pb::Request::BodyCase;

HandlerHooks with_defaults(HandlerHooks hooks) {
  if (!hooks.resolve_ipv4) hooks.resolve_ipv4 = probe::resolve_first_ipv4;
  if (!hooks.resolve_host) hooks.resolve_host = resolve_host;
  if (!hooks.log) {
    hooks.log = [](const std::string& line) {
      // Written at once, so it cannot interleave with other threads' lines.
      const std::string out = line + "\n";
      [[maybe_unused]] auto n = ::write(STDERR_FILENO, out.data(), out.size());
    };
  }
  if (!hooks.now_ms) hooks.now_ms = [] { return util::epoch_ms(); };
  if (!hooks.after_history) hooks.after_history = [] { ::malloc_trim(0); };
  return hooks;
}

const pb::ConfigPatch* patch_of(const pb::Request& request) {
  const auto& body = request.update_settings();
  return body.has_patch() ? &body.patch() : nullptr;
}

}  // namespace

DaemonHandler::DaemonHandler(std::shared_ptr<engine::Engine> engine, std::shared_ptr<store::SharedStore> store,
                             std::shared_ptr<engine::StatusWatch> status, std::shared_ptr<engine::RuntimeSettings> settings, std::shared_ptr<engine::EventLog> events,
                             runtime::Pool& blocking, HandlerHooks hooks)
    : engine_(std::move(engine)),
      store_(std::move(store)),
      status_(std::move(status)),
      settings_(std::move(settings)),
      events_(std::move(events)),
      blocking_(blocking),
      hooks_(with_defaults(std::move(hooks))) {}

namespace {

// Requests that read much of the history: their rows, sorted copies and
// SQLite's scratch space are freed when the answer is made, but the
// allocator keeps freed memory in the arena of the pool thread that ran
// them, one arena per thread, for good (hooks_.after_history gives it back).
bool reads_history(const pb::Request& request) {
  return is_history_request(request) || request.body_case() == Body::kGetRecentMeasurements;
}

}  // namespace

// Asio allocates coroutine frames with aligned_alloc and frees them with
// free(), behind its frame's operator delete. With Asio compiled once (see
// zr-core/src/asio), g++ 12 sees the allocation inlined here but not the
// matching free, and reports a mismatch that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<pb::Response> DaemonHandler::handle(pb::Request request) {
  if (auto refused = limits::refusal(request)) co_return error_response(request.id(), *refused);
  switch (request.body_case()) {
    case Body::BODY_NOT_SET:
    case Body::kGetCurrentStatus:
    case Body::kHandshake:
    case Body::kSubscribe:
      // Answered from memory without any lock that could wait.
      co_return handle_blocking(request);
    case Body::kUpdateSettings: {
      const uint64_t id = request.id();
      auto shared = std::make_shared<const pb::Request>(std::move(request));
      TargetLookups lookups = co_await look_up_async(*shared);
      auto job = [this, shared, lookups = std::move(lookups)] { return update_settings(*shared, lookups); };
      std::optional<pb::Response> answer = co_await runtime::run_blocking(blocking_, std::move(job));
      if (!answer) co_return error_response(id, "request task failed");
      co_return std::move(*answer);
    }
    case Body::kExportDiagnostics: {
      // The pending samples are committed first and the copy runs on the
      // blocking pool; tar is awaited without holding a thread.
      const uint64_t id = request.id();
      auto fresh = [this] {
        await_fresh_samples();
        return true;
      };
      co_await runtime::run_blocking(blocking_, std::move(fresh));
      auto archive = co_await export_diagnostics(blocking_, *store_, ExportPlace::current());
      if (!archive.ok()) co_return error_response(id, archive.error());
      pb::Response r;
      r.set_id(id);
      r.mutable_export_result()->set_file_path(archive.value());
      co_return r;
    }
    default:
      break;
  }
  const uint64_t id = request.id();
  // The request is shared with the job: if this task is cancelled while the
  // job runs, the job still owns what it reads. (A named job, not a
  // temporary inside the co_await: g++ 12 destroys such temporaries twice.)
  auto shared = std::make_shared<const pb::Request>(std::move(request));
  auto job = [this, shared] {
    pb::Response answer = handle_blocking(*shared);
    if (reads_history(*shared)) hooks_.after_history();
    return answer;
  };
  std::optional<pb::Response> answer = co_await runtime::run_blocking(blocking_, std::move(job));
  if (!answer) co_return error_response(id, "request task failed");
  co_return std::move(*answer);
}
#pragma GCC diagnostic pop

asio::awaitable<server::Subscribed> DaemonHandler::subscribe() {
  auto ex = co_await asio::this_coro::executor;
  std::unique_ptr<engine::Subscription> cursor;
  // The log caps the position at its newest event.
  auto status = engine_->status_with(
      [&] { cursor = events_->subscribe(std::numeric_limits<uint64_t>::max()); });
  server::Subscribed out;
  out.position = cursor->cursor();
  if (status) {
    out.status = *status;
    add_store_notice(*out.status);
  }
  out.receiver =
      make_event_receiver(std::move(cursor), ex, [this](pb::Status& s) { add_store_notice(s); });
  co_return out;
}

asio::awaitable<std::vector<pb::Event>> DaemonHandler::events_since(uint64_t since_seq) {
  std::vector<pb::Event> out;
  for (auto& logged : engine_->events_since(since_seq)) {
    out.push_back(*logged.event);
    if (out.back().has_status_changed())
      add_store_notice(*out.back().mutable_status_changed()->mutable_status());
  }
  co_return out;
}

void DaemonHandler::add_store_notice(pb::Status& status) const {
  if (!hooks_.store_notice || !status.store_problem().empty()) return;
  std::string notice = hooks_.store_notice();
  if (!notice.empty()) status.set_store_problem(std::move(notice));
}

pb::Response DaemonHandler::handle_blocking(const pb::Request& request) {
  try {
    if (auto refused = limits::refusal(request)) return error_response(request.id(), *refused);
    return dispatch(request);
  } catch (const std::exception& e) {
    return error_response(request.id(), e.what());
  } catch (...) {
    return error_response(request.id(), "unknown failure");
  }
}

pb::Response DaemonHandler::dispatch(const pb::Request& request) {
  const uint64_t id = request.id();
  switch (request.body_case()) {
    case Body::BODY_NOT_SET:
      return error_response(id, "empty request body");
    case Body::kGetCurrentStatus:
      return status(id);
    case Body::kGetRecentMeasurements:
      return recent_measurements(request);
    case Body::kGetSettings:
      return get_settings(request);
    case Body::kGetEventBacklog:
      return event_backlog(request);
    case Body::kUpdateSettings:
      return update_settings(request, look_up(request));
    case Body::kPauseMonitoring:
      engine_->pause();
      return ack_response(id);
    case Body::kResumeMonitoring:
      engine_->resume();
      return ack_response(id);
    case Body::kClearHistory:
      return clear_history(request);
    case Body::kSubscribe:
      return error_response(id, "subscribe handled at transport layer");
    case Body::kExportDiagnostics:
      // Answered by handle(), which can await tar.
      return error_response(id, "export_diagnostics needs the asynchronous path");
    case Body::kSetServerTarget: {
      // Converted before the engine is locked; the engine ignores it while a
      // custom target is pinned.
      const auto& body = request.set_server_target();
      engine_->set_server_target(engine::server_target_from_request(body.has_target() ? &body.target() : nullptr));
      return ack_response(id);
    }
    case Body::kSetNetworkContext: {
      const auto& body = request.set_network_context();
      engine_->set_network_context(body.has_context() ? std::optional<pb::NetworkContext>(body.context())
                                                      : std::nullopt);
      return ack_response(id);
    }
    case Body::kHandshake: {
      if (auto refusal = handshake_refusal(request.handshake()))
        return error_response_with_code(id, kCodeUnsupported, *refusal);
      pb::Response r;
      r.set_id(id);
      *r.mutable_handshake() = protocol::handshake_response();
      return r;
    }
    default:
      break;
  }
  if (is_history_request(request)) {
    if (needs_fresh_samples(request)) await_fresh_samples();
    HistoryContext ctx{*store_, settings_->retention_ms(), status_->latest(), hooks_.now_ms,
                       static_cast<uint32_t>(::getpid())};
    return answer_history(request, ctx);
  }
  return error_response(id, "unknown request");
}

void DaemonHandler::await_fresh_samples() {
  auto commit = engine_->commit_for_readers();
  if (!commit) return;
  const auto limit = hooks_.commit_wait_limit;
  if (commit->wait_until(std::chrono::steady_clock::now() + limit)) return;
  if (commit->first_to_give_up()) {
    hooks_.log("[zr-daemon] store writer busy for over " + std::to_string(limit.count()) +
               " ms: answering from the samples already stored");
  }
}

bool DaemonHandler::needs_fresh_samples(const pb::Request& request) {
  if (!reads_samples(request)) return false;
  if (request.body_case() != Body::kGetSession) return true;
  auto end = store_->with([&](store::Store& s) { return history::session_end_ts(s, request.get_session().id()); });
  if (!end.ok() || !*end) return true;
  return !engine_->committed_through(history::wire_time(**end));
}

pb::Response DaemonHandler::status(uint64_t id) const {
  pb::Response r;
  r.set_id(id);
  if (auto latest = status_->latest()) {
    *r.mutable_status() = *latest;
  } else {
    r.mutable_status();
  }
  add_store_notice(*r.mutable_status());
  return r;
}

pb::Response DaemonHandler::recent_measurements(const pb::Request& request) {
  const auto& body = request.get_recent_measurements();
  const uint64_t window = recent_window_ms(body.window_ms(), settings_->retention_ms());
  const uint32_t points = recent_max_points(body.max_points());
  await_fresh_samples();
  const uint64_t now = hooks_.now_ms();
  auto rows = store_->with([&](store::Store& s) { return store::recent_measurements(s, window, points, now); });
  if (!rows.ok()) return error_response(request.id(), rows.error().text());
  pb::Response r;
  r.set_id(request.id());
  auto* list = r.mutable_measurements();
  list->mutable_measurements()->Reserve(static_cast<int>(rows->size()));
  for (const auto& m : *rows) *list->add_measurements() = measurement_to_proto(m);
  return r;
}

pb::Response DaemonHandler::get_settings(const pb::Request& request) {
  pb::Response r;
  r.set_id(request.id());
  try {
    *r.mutable_config() = store_->with([](store::Store& s) { return store::load_config_sync(s); });
  } catch (...) {
    // The load itself failed: an empty configuration rather than no answer.
    *r.mutable_config() = pb::Config();
  }
  return r;
}

pb::Response DaemonHandler::event_backlog(const pb::Request& request) {
  pb::Response r;
  r.set_id(request.id());
  auto* list = r.mutable_events();
  for (auto& logged : engine_->events_since(request.get_event_backlog().since_seq()))
    *list->add_events() = *logged.event;
  return r;
}

TargetLookups DaemonHandler::look_up(const pb::Request& request) {
  const pb::ConfigPatch* patch = patch_of(request);
  if (patch == nullptr) return {};
  TargetLookups l = lookups_for(*patch);
  // Side by side, under one deadline.
  std::optional<BoundedJob<std::optional<probe::Ipv4>>> primary;
  std::optional<BoundedJob<std::optional<std::vector<engine::IpAddress>>>> custom;
  if (l.primary_host) {
    primary = BoundedJob<std::optional<probe::Ipv4>>::start(
        lookups_, [resolve = hooks_.resolve_ipv4, host = *l.primary_host] { return resolve(host); });
  }
  if (l.custom_host) {
    custom = BoundedJob<std::optional<std::vector<engine::IpAddress>>>::start(
        lookups_, [resolve = hooks_.resolve_host, host = *l.custom_host, port = l.custom_port] {
          return resolve(host, port);
        });
  }
  const auto deadline = std::chrono::steady_clock::now() + hooks_.lookup_limit;
  if (primary) {
    if (auto got = primary->wait_until(deadline)) l.primary_address = *got;
  }
  if (custom) {
    if (auto got = custom->wait_until(deadline)) l.custom_addresses = std::move(*got);
  }
  return l;
}

asio::awaitable<TargetLookups> DaemonHandler::look_up_async(const pb::Request& request) {
  const pb::ConfigPatch* patch = patch_of(request);
  if (patch == nullptr) co_return TargetLookups{};
  TargetLookups l = lookups_for(*patch);
  auto primary = [this, &l]() -> asio::awaitable<void> {
    if (!l.primary_host) co_return;
    auto job = [resolve = hooks_.resolve_ipv4, host = *l.primary_host] { return resolve(host); };
    if (auto got = co_await await_bounded(lookups_, std::move(job), hooks_.lookup_limit)) l.primary_address = *got;
  };
  auto custom = [this, &l]() -> asio::awaitable<void> {
    if (!l.custom_host) co_return;
    auto job = [resolve = hooks_.resolve_host, host = *l.custom_host, port = l.custom_port] {
      return resolve(host, port);
    };
    if (auto got = co_await await_bounded(lookups_, std::move(job), hooks_.lookup_limit)) {
      l.custom_addresses = std::move(*got);
    }
  };
  // Side by side: a patch carrying both waits one limit at most.
  co_await (primary() && custom());
  co_return l;
}

pb::Response DaemonHandler::update_settings(const pb::Request& request, const TargetLookups& lookups) {
  const uint64_t id = request.id();
  std::lock_guard settings(settings_lock_);

  // A configuration that cannot be read is an error, never the defaults:
  // saving patched defaults would throw the user's settings away.
  auto loaded = store_->with([](store::Store& s) { return store::load_config_checked(s); });
  if (!loaded.ok()) return error_response(id, loaded.error().text());
  pb::Config config = std::move(loaded).value();

  bool had_monitoring = false;
  bool had_custom_target = false;
  const std::string primary_in_use = config.has_monitoring() ? config.monitoring().primary_target() : std::string();
  std::string primary_asked;
  const auto& body = request.update_settings();
  if (body.has_patch()) {
    had_monitoring = body.patch().has_monitoring();
    had_custom_target = body.patch().has_custom_target();
    store::apply_patch(config, body.patch());
  }
  // The answer is what the application shows as in force, and it is stored
  // for the next start: a primary target that does not resolve is not in
  // force (the previous one stays), and a custom port is used at most
  // 65535. Both read as the values really used, so that the application
  // can tell the user that what they typed was not taken.
  if (had_monitoring) {
    primary_asked = config.has_monitoring() ? config.monitoring().primary_target() : std::string();
    if (!probe::primary_target_accepted(primary_asked, lookups.primary_resolver())) {
      config.mutable_monitoring()->set_primary_target(primary_in_use);
    }
  }
  // Every value in its range (the custom port among them), as it will be
  // stored and loaded.
  store::clamp_to_ranges(config);

  auto saved = store_->with([&](store::Store& s) { return store::save_config_sync(s, config); });
  if (!saved.ok()) return error_response(id, saved.error().text());

  engine_->set_thresholds(config.has_monitoring() ? &config.monitoring() : nullptr);
  // The targets from the answers looked up before the lock: nothing here
  // waits for a resolver.
  if (had_monitoring) {
    std::ostringstream line;
    // With the text asked for: a refused one logs that it did not resolve
    // and keeps the target in force.
    probe::apply_primary_target(primary_asked, lookups.primary_resolver(), line);
    std::string text = line.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) hooks_.log(text);
  }
  if (had_custom_target) {
    engine_->set_custom_target(custom_target_from_config(config, lookups.custom_resolver(), hooks_.log));
  }
  settings_->set_probe_interval_ms(store::effective_interval_ms(config));
  settings_->set_retention_ms(store::effective_retention_ms(config));

  pb::Response r;
  r.set_id(id);
  *r.mutable_config() = std::move(config);
  return r;
}

pb::Response DaemonHandler::clear_history(const pb::Request& request) {
  // The engine drops its pending samples and queues the clear behind every
  // earlier write; the reply is awaited with the engine unlocked.
  auto promise = std::make_shared<std::promise<util::Status>>();
  auto reply = promise->get_future();
  engine_->clear_history([promise](util::Status result) { promise->set_value(std::move(result)); });
  util::Status result;
  try {
    result = reply.get();
  } catch (const std::future_error&) {
    // The writer dropped the request without answering it.
    return error_response(request.id(), "channel closed");
  }
  if (!result.ok()) return error_response(request.id(), result.error());
  return ack_response(request.id());
}

}  // namespace zr::handler
