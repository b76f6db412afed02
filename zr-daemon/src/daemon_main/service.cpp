#include "daemon_main/service.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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
#include "daemon_main/folder_check.h"
#include "daemon_main/heap_release.h"
#include "daemon_main/idle_release.h"
#include "daemon_main/instance_lock.h"
#include "daemon_main/old_folder.h"
#include "daemon_main/process_start.h"
#include "daemon_main/retention_task.h"
#include "daemon_main/shutdown.h"
#include "daemon_main/startup_config.h"
#include "daemon_main/store_notice.h"
#include "daemon_main/unix_listener.h"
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
#include "util/sweep_clock.h"

namespace zr::daemon_main {
namespace {

constexpr uint64_t kMsPerHour = 3'600'000;
constexpr std::chrono::seconds kHistoryQuiet{90};
// What the memory release keeps of SQLite's page cache for the next history
// request: the pages every question reads first (the tables' inner pages).
constexpr size_t kKeptPageCache = 256 * 1024;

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
    move_old_history();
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
    watch_older_service();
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
    if (places.runtime_too_long) {
      util::log_line("[zr-daemon] a socket in " +
                     util::debug_quote(places.runtime_too_long->string()) +
                     " would have too long a path; using " + util::debug_quote(run_dir_));
    }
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

  // Before the store opens, with our own lock held (two new services never
  // move at once) and the data folder checked as trusted: a history that
  // cannot be moved stays whole where it is.
  void move_old_history() {
    old_dir_ = util::old_support_dir_for(util::home_dir());
    const OldFolderMove moved = move_old_folder(old_dir_, dir_);
    if (!moved.line.empty()) util::log_line(moved.line);
    if (moved.outcome == OldFolderMove::Outcome::kWaiting) {
      waiting_for_old_ = moved.notice == kOlderServiceNotice;
      no_database_ = true;
      notice_->set(moved.notice);
    }
  }

  void announce_paths() {
    util::log_line("[zr-daemon] database : " + util::debug_quote(db_path_));
    util::log_line("[zr-daemon] socket   : " + util::debug_quote(sock_path_));
  }

  // The path is used as it is, even when it is not UTF-8: an in-memory
  // stand-in would silently drop the whole history at exit.
  //
  // While the history waits in the old folder no database is started in the
  // data folder (it would keep the history from being moved later): the
  // service runs on a database in memory, and the status says why.
  void open_store() {
    auto opened =
        no_database_ ? store::Store::open(":memory:") : store::Store::open_or_recover(db_path_);
    if (!opened) fatal("[zr-daemon] failed to open store: " + opened.error().text());
    if (!opened->set_aside().empty()) notice_->set(kDamagedNotice);
    store_ = std::make_shared<store::SharedStore>(std::move(*opened));
    store_->on_damage([notice = notice_](const store::StoreResult<std::string>& aside) {
      if (!aside.ok()) {
        util::log_line("[zr-daemon] store: the database is damaged, and moving it aside failed: " +
                       aside.error().text());
        return;
      }
      // The status says so before the line does: whoever acts on the line
      // finds it there.
      notice->set(kDamagedNotice);
      util::log_line("[zr-daemon] store: the database is damaged; moved it aside to " + *aside +
                     " and continued with a fresh one");
    });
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
    deps.store = std::make_shared<store::EngineStore>(store_);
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

  // The sweep's time follows elapsed time when the wall clock is stepped
  // (util/sweep_clock.h); the trusted pair goes to the runtime folder for a
  // restart in this boot.
  void start_retention_sweep_task() {
    const std::string clock_file = run_dir_ + "/zr.clock";
    auto clock = std::make_shared<util::SweepClock>(util::read_clocks(),
                                                    util::load_trusted_reading(clock_file));
    std::chrono::milliseconds period = kSweepPeriod;
    // The lab's clock cases: a sweep within seconds of moving the clock.
    if (const char* every = std::getenv("ZR_SWEEP_PERIOD_MS");
        every != nullptr && std::atoll(every) > 0) {
      period = std::chrono::milliseconds(std::atoll(every));
    }
    start_retention_sweep(
        runtime_->io(), runtime_->blocking(),
        [store = store_, idle = history_release(), clock, clock_file](uint64_t retention_ms) {
          // One sweep at a time: the task waits for each before the next.
          const auto now = clock->at(util::read_clocks());
          if (now.new_step_ms) util::log_line(util::clock_step_line(*now.new_step_ms));
          util::save_trusted_reading(clock_file, clock->trusted());
          // While someone looks at history, what those requests keep is
          // given back once they stop, and what the sweep left with it: a
          // sweep in between must not make the next panel read it all again.
          const bool give_back = !idle->due();
          auto swept =
              store->with([retention_ms, give_back, sweep_ms = now.sweep_ms](store::Store& s) {
                // A damaged file found here is set aside by the store's damage
                // handler (open_store) before the mutex is released.
                auto result = store::sweep_retention(s, store::window_start(sweep_ms, retention_ms),
                                                     retention_ms, /*give_back=*/false);
                if (give_back) s.release_memory();
                return result;
              });
          // The page cache the sweep gave back is free heap; without a trim
          // it would stay resident.
          if (give_back) give_back_heap();
          // The damage handler has set the file aside and said so.
          if (!swept.ok() && store::is_damage(swept.error())) return store::StoreResult<void>{};
          return swept;
        },
        settings_, period);
  }

  // An older service holds the old history: once it has stopped, this
  // process starts again as itself, and that start moves the history. Until
  // then the status says it is waiting (move_old_history).
  void watch_older_service() {
    if (!waiting_for_old_) return;
    auto timer = std::make_shared<asio::steady_timer>(runtime_->io());
    auto check = std::make_shared<std::function<void()>>();
    *check = [timer, check, old_dir = old_dir_] {
      timer->expires_after(std::chrono::seconds(2));
      timer->async_wait([timer, check, old_dir](const std::error_code& ec) {
        if (ec) return;
        if (!old_lock_free(old_dir)) {
          (*check)();
          return;
        }
        util::log_line(
            "[zr-daemon] the older service has stopped; starting again to move the history");
        remove_own_socket();
        std::fflush(stderr);
        char name[] = "zr-daemon";
        char* argv[] = {name, nullptr};
        ::execv("/proc/self/exe", argv);
        fatal("[zr-daemon] could not start again: " + std::string(std::strerror(errno)));
      });
    };
    (*check)();
  }

  // What history requests left resident is given back only once nobody
  // has asked for history for longer than it takes to look at a panel and
  // open it again: a second open within a minute finds everything still
  // there. Trimming after every request instead cost a quarter of each
  // request's time. What the session answers keep stays
  // (history/kept_figures.h): without it the open session's detail, the
  // panel opened first, reads all its samples again on each later open.
  // So do the pages SQLite read last (kKeptPageCache): given back whole,
  // the first panel opened after the release read every page it needed
  // back from the file.
  std::shared_ptr<IdleRelease> history_release() {
    if (!history_release_) {
      history_release_ = IdleRelease::create(runtime_->io(), runtime_->blocking(), kHistoryQuiet, [store = store_] {
        store->with([](store::Store& s) { s.release_memory(kKeptPageCache); });
        give_back_heap();
      });
    }
    return history_release_;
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
    hooks.store_notice = [notice = notice_] { return notice->get(); };
    handler_ = std::make_shared<handler::DaemonHandler>(
        engine_, store_, engine_->status_watch(), settings_,
        engine_->event_log(), runtime_->blocking(), std::move(hooks));
  }

  // The accept loop runs for the rest of the process's life.
  [[noreturn]] void serve() {
    util::log_line("[zr-daemon] listening on " + util::debug_quote(sock_path_));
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

  std::string dir_, run_dir_, lock_path_, db_path_, sock_path_;
  std::filesystem::path old_dir_;
  // The history waits in the old folder: no database file this run.
  bool no_database_ = false;
  // ... because an older service holds it (watched, then started again).
  bool waiting_for_old_ = false;
  std::shared_ptr<StoreNotice> notice_ = std::make_shared<StoreNotice>();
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
