#include "main/service.h"

#include <unistd.h>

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
#include "main/watches.h"
#include "store/retention.h"
#include "store/store.h"
#include "util/support_dir.h"

namespace daemon_main {
namespace {

// Runtime threads beside the main one; the service is mostly idle.
constexpr int kWorkerThreads = 2;

[[noreturn]] void fatal(const std::string& line) {
  log_line(line);
  exit_now(1);
}

}  // namespace

void run_service() {
  const std::string dir = util::support_dir().string();
  const std::string lock_path = dir + "/zr.lock";
  const std::string db_path = dir + "/zr.sqlite";
  const std::string sock_path = dir + "/zr.sock";

  // 1. Support folder.
  if (auto st = create_support_dir(dir); !st) {
    fatal("[zr-daemon] cannot create support dir " + quote_path(dir) + ": " + st.error());
  }
  // 2-3. Single-instance lock, held by the open descriptor until exit.
  auto lock_fd = open_lock_file(lock_path);
  if (!lock_fd) {
    fatal("[zr-daemon] cannot open lock file " + quote_path(lock_path) + ": " + lock_fd.error());
  }
  if (!try_lock(*lock_fd)) {
    log_line("[zr-daemon] another instance already holds " + quote_path(lock_path) + " — exiting");
    exit_now(0);
  }
  // 4.
  log_line("[zr-daemon] database : " + quote_path(db_path));
  log_line("[zr-daemon] socket   : " + quote_path(sock_path));

  // 5. Store. The path is used as it is, even when it is not UTF-8: an
  // in-memory stand-in would silently drop the whole history at exit.
  auto opened = store::Store::open_or_recover(db_path);
  if (!opened) fatal("[zr-daemon] failed to open store: " + opened.error().text());
  auto shared_store = std::make_shared<store::SharedStore>(std::move(*opened));

  auto retention_cell = std::make_shared<std::atomic<uint64_t>>(2 * 3'600'000ull);

  asio::io_context io;
  asio::thread_pool blocking(4);

  // 19. Retention sweep.
  start_retention_sweep(io, blocking, [shared_store](uint64_t retention_ms) {
    return shared_store->with(
        [retention_ms](store::Store& s) { return store::sweep_retention(s, retention_ms); });
  }, retention_cell);
  auto auto_exit = [] { flush_and_exit([] { return std::future<void>(); }); };

  // 20. Parent watch.
  const pid_t ppid = ::getppid();
  if (ppid > 1) {
    log_line("[zr-daemon] parent pid " + std::to_string(ppid) + "; will exit if it dies");
    start_parent_watch(io, ppid, auto_exit);
  }
  // 21.
  start_sigterm_watch(io, auto_exit);

  // 24-25. Socket server on the main task.
  log_line("[zr-daemon] listening on " + quote_path(sock_path));
  asio::co_spawn(
      io,
      [sock_path]() -> asio::awaitable<void> {
        error::IpcError error = co_await serve_unix(sock_path, [](auto) {});
        fatal("[zr-daemon] server error: " + error.text());
      },
      asio::detached);

  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkerThreads; ++i) workers.emplace_back([&io] { io.run(); });
  io.run();
  // The accept loop never ends on its own; reaching here is a runtime fault.
  fatal("[zr-daemon] server error: I/O error: runtime stopped");
}

}  // namespace daemon_main
