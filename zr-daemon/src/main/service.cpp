/*
 * Brings the service up in a fixed order, then serves until the process ends. One Startup object
 * carries the state from step to step: the folder gives the paths, the lock guards the store, and
 * the store supplies the configuration. The background tasks and the socket server then share one
 * io_context, run by the main thread and the workers. Most failed steps end the process with
 * status 1, while a lock held elsewhere ends it with 0.
 */
#include "main/service.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "main/accept_loop.h"
#include "main/instance_lock.h"
#include "main/log.h"
#include "main/retention_task.h"
#include "main/shutdown.h"
#include "main/startup_config.h"
#include "main/watches.h"
#include "store/config.h"
#include "store/incident_row.h"
#include "store/retention.h"
#include "store/store.h"
#include "util/support_dir.h"

namespace daemon_main {
namespace {

// Runtime threads beside the main one; the service is mostly idle.
constexpr int kWorkerThreads = 2;
constexpr uint64_t kMsPerHour = 3'600'000;

// Does not return, so callers can use a result right after checking it, without an else branch.
[[noreturn]] void fatal(const std::string& line) {
  log_line(line);
  exit_now(1);
}

// The start-up sequence, one method per step (or group of steps), run
// strictly in order on the main thread. Steps 1 to 11 run before any other
// thread exists.
class Startup {
 public:
  // The lock must come before the store, so that a second instance leaves without opening the
  // database. The configuration must come before the sweep, which receives retention_cell_, and
  // serve() comes last because it blocks.
  [[noreturn]] void run() {
    create_support_folder();  // 1
    take_lock();              // 2, 3
    announce_paths();         // 4
    open_store();             // 5
    read_configuration();     // 7 to 10
    read_open_incident();     // 11
    start_runtime();
    start_retention_sweep_task();  // 19
    start_watches();               // 20, 21
    serve();                       // 24, 25
  }

 private:
  // 1.
  void create_support_folder() {
    dir_ = util::support_dir().string();
    lock_path_ = dir_ + "/zr.lock";
    db_path_ = dir_ + "/zr.sqlite";
    sock_path_ = dir_ + "/zr.sock";
    if (auto st = create_support_dir(dir_); !st) {
      fatal("[zr-daemon] cannot create support dir " + quote_path(dir_) + ": " + st.error());
    }
  }

  // 2, 3. The descriptor stays open, and the lock held, until the process ends.
  void take_lock() {
    auto fd = open_lock_file(lock_path_);
    if (!fd) {
      fatal("[zr-daemon] cannot open lock file " + quote_path(lock_path_) + ": " + fd.error());
    }
    // A held lock is an expected outcome, so the process reports success instead of going through
    // fatal().
    if (!try_lock(*fd)) {
      log_line("[zr-daemon] another instance already holds " + quote_path(lock_path_) +
               " — exiting");
      exit_now(0);
    }
    lock_fd_ = *fd;
  }

  // 4.
  void announce_paths() {
    log_line("[zr-daemon] database : " + quote_path(db_path_));
    log_line("[zr-daemon] socket   : " + quote_path(sock_path_));
  }

  // 5. The path is used as it is, even when it is not UTF-8: an in-memory
  // stand-in would silently drop the whole history at exit.
  void open_store() {
    auto opened = store::Store::open_or_recover(db_path_);
    if (!opened) fatal("[zr-daemon] failed to open store: " + opened.error().text());
    store_ = std::make_shared<store::SharedStore>(std::move(*opened));
  }

  // 7 to 10.
  void read_configuration() {
    config_ = store_->with([](store::Store& s) { return handler::load_config_sync(s); });
    thresholds_ = handler::effective_thresholds(config_);
    log_line(thresholds_line(thresholds_));
    // The effective value can differ from the stored one: a stored interval of 50 ms becomes 100
    // ms.
    interval_cell_ = std::make_shared<std::atomic<uint64_t>>(handler::effective_interval_ms(config_));
    log_line("[zr-daemon] probe interval: " + std::to_string(interval_cell_->load()) + "ms");
    retention_cell_ =
        std::make_shared<std::atomic<uint64_t>>(handler::effective_retention_ms(config_));
    // The cell holds milliseconds and the division drops any part of an hour: 7,200,000 is logged
    // as 2h.
    log_line("[zr-daemon] retention: " + std::to_string(retention_cell_->load() / kMsPerHour) + "h");
  }

  // 11.
  void read_open_incident() {
    // A failed lookup is not fatal: open_incident_ stays empty and the start-up goes on.
    auto found = store_->with([](store::Store& s) { return store::latest_open_incident(s); });
    if (!found) {
      log_line("[zr-daemon] failed to restore open incident: " + found.error().text());
      return;
    }
    open_incident_ = std::move(*found);
  }

  // The pool starts its threads on construction, so from here on the process is no longer
  // single-threaded. The threads that run io_ come later, in serve().
  void start_runtime() {
    blocking_ = std::make_unique<asio::thread_pool>(4);
  }

  // 19.
  void start_retention_sweep_task() {
    start_retention_sweep(
        io_, *blocking_,
        [store = store_](uint64_t retention_ms) {
          return store->with(
              [retention_ms](store::Store& s) { return store::sweep_retention(s, retention_ms); });
        },
        retention_cell_);
  }

  // 20, 21.
  void start_watches() {
    // Both watches get the same callback, so a lost parent and SIGTERM end the process by the same
    // route.
    auto shutdown = [] { flush_and_exit([] { return std::future<void>(); }); };
    const pid_t ppid = ::getppid();
    // A parent pid of 1 means init started or already adopted this process, and 0 means the parent
    // is outside its pid namespace. Neither is an application to follow, so only the SIGTERM watch
    // starts.
    if (ppid > 1) {
      log_line("[zr-daemon] parent pid " + std::to_string(ppid) + "; will exit if it dies");
      start_parent_watch(io_, ppid, shutdown);
    }
    start_sigterm_watch(io_, shutdown);
  }

  // 24, 25. The accept loop runs for the rest of the process's life.
  [[noreturn]] void serve() {
    log_line("[zr-daemon] listening on " + quote_path(sock_path_));
    // This only queues the coroutine; it begins once a thread runs io_. Being detached, it has no
    // caller to receive its result, so it must end the process itself when serve_unix returns an
    // error.
    asio::co_spawn(
        io_,
        [path = sock_path_]() -> asio::awaitable<void> {
          error::IpcError error = co_await serve_unix(path, [](auto) {});
          fatal("[zr-daemon] server error: " + error.text());
        },
        asio::detached);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkerThreads; ++i) workers.emplace_back([this] { io_.run(); });
    // The main thread joins the workers in running handlers. If run() returns, fatal() must end
    // the process before workers goes out of scope, because destroying a joinable thread calls
    // std::terminate.
    io_.run();
    fatal("[zr-daemon] server error: I/O error: runtime stopped");
  }

  std::string dir_, lock_path_, db_path_, sock_path_;
  // A plain descriptor with no owner to close it, since closing it could release the lock; -1
  // until take_lock() succeeds.
  int lock_fd_ = -1;
  std::shared_ptr<store::SharedStore> store_;
  korvanelle::v1::Config config_;
  handler::EffectiveThresholds thresholds_;
  std::shared_ptr<std::atomic<uint64_t>> interval_cell_;
  std::shared_ptr<std::atomic<uint64_t>> retention_cell_;
  std::optional<store::IncidentRow> open_incident_;
  // Several threads run this context, so handlers of different tasks can execute at the same time
  // and state they share needs its own synchronization.
  asio::io_context io_;
  std::unique_ptr<asio::thread_pool> blocking_;
};

}  // namespace

void run_service() {
  // Lives until the process ends; never destroyed (exit is always _exit).
  auto* startup = new Startup();
  startup->run();
}

}  // namespace daemon_main
