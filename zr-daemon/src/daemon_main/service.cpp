#include "daemon_main/service.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "daemon_main/accept_loop.h"
#include "daemon_main/after_batch_store.h"
#include "daemon_main/folder_check.h"
#include "daemon_main/heap_release.h"
#include "daemon_main/idle_release.h"
#include "daemon_main/instance_lock.h"
#include "daemon_main/old_folder.h"
#include "daemon_main/process_start.h"
#include "daemon_main/retention_task.h"
#include "daemon_main/shutdown.h"
#include "daemon_main/startup_config.h"
#include "daemon_main/startup_pages.h"
#include "daemon_main/watches.h"
#include "engine/engine.h"
#include "engine/runtime_settings.h"
#include "handler/custom_target.h"
#include "handler/daemon_handler.h"
#include "httpapi/httpapi.h"
#include "pathtrace/runtime_tasks.h"
#include "probe/gateway.h"
#include "probe/icmp_probe.h"
#include "probe/latency_target.h"
#include "probe/probe_loop.h"
#include "runtime/pool.h"
#include "runtime/runtime.h"
#include "server/rate_limited_log.h"
#include "server/server.h"
#include "store/config.h"
#include "store/engine_store.h"
#include "store/incident_row.h"
#include "store/measurements.h"
#include "store/orphans.h"
#include "store/retention.h"
#include "store/store.h"
#include "util/clock.h"
#include "util/debug_quote.h"
#include "util/log_line.h"
#include "util/support_dir.h"

namespace zr::daemon_main {
namespace {

constexpr uint64_t kMsPerHour = 3'600'000;
constexpr std::chrono::seconds kHistoryQuiet{90};
// What the memory release keeps for the next history request, within the
// idle budget of 8 MiB: the service idles at about 6.3 MiB without them;
// 768 KiB of heap left it at 7.3-7.5 MiB, too near the limit for the
// spread between runs.
constexpr size_t kKeptPageCache = 256 * 1024;
constexpr size_t kKeptHeap = 512 * 1024;
// Long enough for the history request that had a batch handed over to note
// itself (its answer follows the commit within milliseconds, and it waits
// for the commit at most 2 s); short against the minute between batches.
constexpr std::chrono::seconds kTrimAfterBatch{3};

[[noreturn]] void fatal(const std::string& line) {
  util::log_line(line);
  exit_now(1);
}

// Runs `job` on the blocking pool and waits for it; false when it threw.
template <typename F>
bool run_blocking_and_wait(runtime::Pool& pool, F job) {
  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  asio::post(pool, [done, job = std::move(job)]() mutable {
    try {
      job();
      done->set_value(true);
    } catch (...) {
      done->set_value(false);
    }
  });
  return result.get();
}

// The start-up sequence, one method per step, run strictly in order on the
// main thread. Everything up to reading the open incident runs before any
// other task exists: the runtime's threads are there from finding the
// gateway on (the probe back end belongs to it) but idle until the engine
// starts its own work.
class Startup {
 public:
  [[noreturn]] void run() {
    create_support_folder();
    take_lock();
    announce_paths();
    open_store();
    start_runtime();
    find_gateway();
    read_configuration();
    read_open_incident();
    build_engine();
    close_orphaned_rows();
    apply_start_state();
    apply_primary_target();
    apply_custom_target();
    start_monitoring_loop();
    start_retention_sweep_task();
    start_watches();
    start_http_endpoint();
    build_handler();
    serve();
  }

 private:
  // The database lives in the data folder, the socket and the lock in the
  // runtime folder (often the same one); both must be ours alone.
  void create_support_folder() {
    const auto places = util::places();
    dir_ = places.data.string();
    run_dir_ = places.runtime.string();
    lock_path_ = run_dir_ + "/zr.lock";
    db_path_ = dir_ + "/zr.sqlite";
    sock_path_ = run_dir_ + "/zr.sock";
    const std::string home = util::home_dir();
    if (auto moved = move_old_folder(util::old_support_dir_for(home), dir_, home)) util::log_line(*moved);
    for (const std::string& dir : {dir_, run_dir_}) {
      if (auto st = create_support_dir(dir); !st) {
        fatal("[zr-daemon] cannot create support dir " + util::debug_quote(dir) + ": " + st.error());
      }
      if (auto reason = untrusted_folder_reason(dir, ::geteuid())) {
        fatal("[zr-daemon] refusing support folder " + util::debug_quote(dir) + ": " + *reason);
      }
    }
  }

  // The descriptors stay open, and the locks held, until the process
  // ends. "zr.lock" can be deleted under a running service, which would let
  // a second one in: the folders themselves are locked as well. The data
  // folder's lock is what keeps two services off one database even when
  // they were given different runtime folders.
  void take_lock() {
    auto fd = open_lock_file(lock_path_);
    if (!fd) {
      fatal("[zr-daemon] cannot open lock file " + util::debug_quote(lock_path_) + ": " + fd.error());
    }
    // Two locks on one folder from one process would refuse each other.
    std::vector<std::string> dirs{dir_};
    if (run_dir_ != dir_) dirs.push_back(run_dir_);
    std::vector<int> folders;
    for (const std::string& dir : dirs) {
      auto folder = open_folder_lock(dir);
      if (!folder) {
        fatal("[zr-daemon] cannot open lock file " + util::debug_quote(dir) + ": " + folder.error());
      }
      folders.push_back(*folder);
    }
    bool held = try_lock(*fd);
    for (int folder : folders) held = held && try_lock_folder(folder);
    if (!held) {
      util::log_line("[zr-daemon] another instance already holds " + util::debug_quote(lock_path_) +
               " — exiting");
      exit_now(0);
    }
    lock_fd_ = *fd;
    folder_lock_fds_ = std::move(folders);
  }

  void announce_paths() {
    util::log_line("[zr-daemon] database : " + util::debug_quote(db_path_));
    util::log_line("[zr-daemon] socket   : " + util::debug_quote(sock_path_));
  }

  // The path is used as it is, even when it is not UTF-8: an in-memory
  // stand-in would silently drop the whole history at exit.
  void open_store() {
    auto opened = store::Store::open_or_recover(db_path_);
    if (!opened) fatal("[zr-daemon] failed to open store: " + opened.error().text());
    store_ = std::make_shared<store::SharedStore>(std::move(*opened));
  }

  // Blocking route queries, run on this thread before any task exists.
  void find_gateway() {
    auto gateway = probe::discover_gateway_logged();
    probe_ = std::make_shared<probe::IcmpProbe>(*runtime_, gateway);
  }

  void read_configuration() {
    config_ = store_->with([](store::Store& s) { return store::load_config_sync(s); });
    thresholds_ = store::effective_thresholds(config_);
    util::log_line(thresholds_line(thresholds_));
    settings_ = std::make_shared<engine::RuntimeSettings>(store::effective_interval_ms(config_),
                                                          store::effective_retention_ms(config_));
    util::log_line("[zr-daemon] probe interval: " + std::to_string(settings_->probe_interval_ms()) + "ms");
    util::log_line("[zr-daemon] retention: " + std::to_string(settings_->retention_ms() / kMsPerHour) + "h");
  }

  void read_open_incident() {
    auto found = store_->with([](store::Store& s) { return store::latest_open_incident(s); });
    if (!found) {
      util::log_line("[zr-daemon] failed to restore open incident: " + found.error().text());
      return;
    }
    open_incident_ = std::move(*found);
  }

  void start_runtime() { runtime_ = std::make_unique<runtime::Runtime>(); }

  // The engine guards itself with its own mutex; its event log is
  // the broadcast that the request handler's subscribers read.
  void build_engine() {
    engine::EngineDeps deps;
    deps.probe = probe_;
    deps.store = std::make_shared<AfterBatchStore>(std::make_shared<store::EngineStore>(store_),
                                                   [trim = batch_trim()] { trim->batch_done(); });
    // The tracked endpoint's probe task and the incidents' path traces.
    deps.tasks = std::make_shared<pathtrace::RuntimeTasks>(*runtime_);
    engine_ = std::make_shared<engine::Engine>(std::move(deps), thresholds_);
    if (open_incident_) {
      auto incident = open_incident_->into_runtime();
      util::log_line("[zr-daemon] resuming open incident " + incident.id);
      engine_->restore_open_incident(std::move(incident), open_incident_->network());
    }
  }

  // Once the engine holds the restored incident: open incidents and
  // sessions that nothing will continue are closed at their last known
  // moment, so that retention can sweep them and no report counts them as
  // lasting until now. The restored incident stays open, and so does the
  // newest session when the application running this service reported it:
  // it continues it after a restart of the service.
  void close_orphaned_rows() {
    store::OrphanKeep keep;
    if (open_incident_) keep.incident = open_incident_->id;
    if (const pid_t parent = ::getppid(); parent > 1) keep.application_since = process_start_ms(parent);
    auto closed = store_->with([&](store::Store& s) { return store::close_orphans(s, keep); });
    if (!closed) {
      util::log_line("[zr-daemon] failed to close orphaned rows: " + closed.error().text());
      return;
    }
    if (closed->incidents == 0 && closed->sessions == 0) return;
    util::log_line("[zr-daemon] closed " + std::to_string(closed->incidents) + " orphaned open incidents and " +
             std::to_string(closed->sessions) + " open sessions at their last known moment");
  }

  void apply_start_state() {
    if (starts_paused(config_)) {
      util::log_line("[zr-daemon] start_monitoring_on_launch=false — starting paused");
      engine_->pause();
    }
  }

  // A name that does not resolve logs its own line; a failed job is
  // passed over without a word.
  void apply_primary_target() {
    if (!config_.has_monitoring() || config_.monitoring().primary_target().empty()) return;
    run_blocking_and_wait(runtime_->blocking(),
                          [text = config_.monitoring().primary_target()] {
                            probe::apply_primary_target(text);
                          });
  }

  // A failed job counts as no target.
  void apply_custom_target() {
    std::optional<engine::ServerTarget> target;
    run_blocking_and_wait(runtime_->blocking(), [&target, config = config_] {
      target = handler::custom_target_from_config(config);
    });
    if (target) engine_->set_custom_target(std::move(target));
  }

  // The loop reads the probe interval before every tick.
  void start_monitoring_loop() { probe::spawn_probe_loop(*runtime_, settings_, engine_); }

  void start_retention_sweep_task() {
    start_retention_sweep(
        runtime_->io(), runtime_->blocking(),
        [store = store_, idle = history_release()](uint64_t retention_ms) {
          // While someone looks at history, what those requests keep is
          // given back once they stop, and what the sweep left with it: a
          // sweep in between must not make the next panel read it all again.
          const bool give_back = !idle->due();
          auto swept = store->with([retention_ms, give_back](store::Store& s) {
            auto result = store::sweep_or_replace_damaged(
                s, store::window_start(util::epoch_ms(), retention_ms), retention_ms,
                [](const std::string& l) { util::log_line(l); }, /*give_back=*/false);
            if (give_back) s.release_memory();
            return result;
          });
          // The page cache the sweep gave back is free heap; without a trim
          // it would stay resident. The part of the heap kept ready for the
          // next history request stays so, once history has been asked for:
          // a user who never opens it keeps nothing for it.
          if (give_back) {
            give_back_heap(idle->ever_noted() ? kKeptHeap : 0);
            // And the code it ran, as after a sample batch (idle_release.h).
            (void)drop_startup_pages();
          }
          return swept;
        },
        settings_);
  }

  // What history requests left resident is given back only once nobody
  // has asked for history for longer than it takes to look at a panel and
  // open it again: a second open within a minute finds everything still
  // there. Trimming after every request instead cost a quarter of each
  // request's time. What the session answers keep stays
  // (history/kept_figures.h): without it the open session's detail, the
  // panel opened first, reads all its samples again on each later open.
  // So do the pages SQLite read last and part of
  // the heap, made resident again (kKeptPageCache, kKeptHeap): given back
  // whole, the first panel opened after the release paid 120-510 page
  // faults (about 15 us each in a virtual machine) and read every page it
  // needed back from the file.
  std::shared_ptr<IdleRelease> history_release() {
    if (!history_release_) {
      history_release_ = IdleRelease::create(runtime_->io(), runtime_->blocking(), kHistoryQuiet, [store = store_] {
        store->with([](store::Store& s) { s.release_memory(kKeptPageCache); });
        give_back_heap(kKeptHeap);
        drop_startup_pages();
      });
    }
    return history_release_;
  }

  // What a sample batch mapped of the code goes again, unless a history
  // request handed the batch over (idle_release.h).
  std::shared_ptr<BatchTrim> batch_trim() {
    return BatchTrim::create(
        runtime_->io(), runtime_->blocking(), kTrimAfterBatch, [idle = history_release()] { return idle->due(); },
        [] { (void)drop_startup_pages(); });
  }

  void start_watches() {
    auto shutdown = [engine = engine_] {
      flush_and_exit([engine] {
        // One hold of the engine mutex queues the last batch and the marker,
        // so no batch of the monitoring loop can come between them.
        auto acked = std::make_shared<std::promise<void>>();
        auto future = acked->get_future();
        engine->flush_for_shutdown([acked] { acked->set_value(); });
        return future;
      });
    };
    const pid_t ppid = ::getppid();
    if (ppid > 1) {
      util::log_line("[zr-daemon] parent pid " + std::to_string(ppid) + "; will exit if it dies");
      start_parent_watch(runtime_->io(), ppid, shutdown);
    }
    start_termination_watch(runtime_->io(), shutdown);
  }

  // Only when the stream section is enabled at start; start-up does not
  // wait for the endpoint.
  void start_http_endpoint() {
    if (!config_.has_stream() || !config_.stream().enabled()) return;
    httpapi::start(runtime_->io(), config_.stream().port(), [engine = engine_] { return engine->proto_status(); });
  }

  void build_handler() {
    handler::HandlerHooks hooks;
    hooks.after_history = [idle = history_release()] { idle->note(); };
    handler_ = std::make_shared<handler::DaemonHandler>(
        engine_, store_, engine_->status_watch(), settings_,
        engine_->event_log(), runtime_->blocking(), std::move(hooks));
  }

  // The accept loop runs for the rest of the process's life.
  [[noreturn]] void serve() {
    util::log_line("[zr-daemon] listening on " + util::debug_quote(sock_path_));
    drop_startup_pages_soon();
    // A client that opens faulty connections in a loop must not flood
    // standard error (the application's Service feed) with their lines.
    auto connection_log = server::RateLimitedLog::create(util::log_line, runtime_->io().get_executor());
    asio::co_spawn(
        runtime_->io(),
        [path = sock_path_, handler = handler_, log = connection_log->fn()]() -> asio::awaitable<void> {
          // Named, not a temporary of the co_await: g++ 12 destroys those twice.
          AcceptedHandler on_accept = [handler, log](server::Socket socket) {
            server::spawn_connection(std::move(socket), handler, log);
          };
          error::IpcError error = co_await serve_unix(path, on_accept);
          fatal("[zr-daemon] server error: " + error.text());
        },
        asio::detached);
    runtime_->join();
    fatal("[zr-daemon] server error: I/O error: runtime stopped");
  }

  // Once start-up is over and the first ticks, the first sweep and the
  // first connections have run, the pages only start-up touched leave the
  // resident set (startup_pages.h).
  void drop_startup_pages_soon() {
    auto timer = std::make_shared<asio::steady_timer>(runtime_->io(), std::chrono::seconds(10));
    timer->async_wait([timer, &pool = runtime_->blocking()](const std::error_code& ec) {
      if (ec) return;
      asio::post(pool, [] { drop_startup_pages(); });
    });
  }

  std::string dir_, run_dir_, lock_path_, db_path_, sock_path_;
  int lock_fd_ = -1;
  std::vector<int> folder_lock_fds_;
  std::shared_ptr<store::SharedStore> store_;
  korvanelle::v1::Config config_;
  store::EffectiveThresholds thresholds_;
  // Written by the request handler; read by the monitoring loop, the
  // retention sweep and the history requests.
  std::shared_ptr<engine::RuntimeSettings> settings_;
  std::optional<store::IncidentRow> open_incident_;
  std::shared_ptr<engine::Engine> engine_;
  std::shared_ptr<handler::DaemonHandler> handler_;
  std::shared_ptr<IdleRelease> history_release_;
  std::shared_ptr<probe::IcmpProbe> probe_;
  std::unique_ptr<runtime::Runtime> runtime_;
};

}  // namespace

void run_service() {
  // Lives until the process ends; never destroyed (exit is always _exit).
  auto* startup = new Startup();
  startup->run();
}

}  // namespace zr::daemon_main
