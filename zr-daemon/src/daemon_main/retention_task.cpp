/*
 * One endless coroutine on the io context hands each sweep to the pool and awaits its end, so
 * sweeps of one task never overlap and the io thread stays free meanwhile. Returned errors and
 * exceptions both end up as one text, which is logged before the timer is set again.
 */
#include "daemon_main/retention_task.h"

#include <exception>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/pool.h"
#include "util/log_line.h"

namespace zr::daemon_main {
namespace {

asio::awaitable<void> retention_sweep(runtime::Pool& pool, SweepFn sweep,
                                      std::shared_ptr<const engine::RuntimeSettings> settings,
                                      std::chrono::milliseconds period) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    // Read anew each round, so a changed setting counts from the next sweep on.
    const uint64_t retention_ms = settings->retention_ms();
    std::string failure;
    try {
      // The job may capture by reference because this coroutine's frame, which holds sweep and
      // retention_ms, stays suspended here until the job has finished.
      auto result = co_await asio::co_spawn(
          pool, [&]() -> asio::awaitable<store::StoreResult<void>> { co_return sweep(retention_ms); },
          asio::use_awaitable);
      if (!result.ok()) failure = result.error().text();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "sweep job failed";
    }
    if (!failure.empty()) util::log_line("[zr-daemon] retention sweep error: " + failure);

    // Counting from the later of the due time and now avoids a burst of catch-up sweeps: with a
    // 300 s period, a sweep that takes 10 s is followed by the next one 310 s after it began.
    next = std::max(next, std::chrono::steady_clock::now()) + period;
    timer.expires_at(next);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

// The coroutine owns sweep and its share of settings but only refers to pool, which must outlive
// it.
void start_retention_sweep(asio::io_context& io, runtime::Pool& pool, SweepFn sweep,
                           std::shared_ptr<const engine::RuntimeSettings> settings,
                           std::chrono::milliseconds period) {
  asio::co_spawn(io,
                 retention_sweep(pool, std::move(sweep), std::move(settings), period),
                 asio::detached);
}

}  // namespace zr::daemon_main
