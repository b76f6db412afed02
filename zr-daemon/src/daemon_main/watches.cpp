#include "daemon_main/watches.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "util/log_line.h"

namespace zr::daemon_main {
namespace {

// A descriptor that becomes readable when the parent ends, or -1 where
// the kernel has none (before 5.3, or refused by a sandbox). The pid is
// checked to still be our parent after opening: had the parent ended just
// before, its pid may already name another process.
int open_parent_pidfd(pid_t start_ppid) {
#ifdef SYS_pidfd_open
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, start_ppid, 0));
  if (fd < 0) return -1;
  if (::getppid() != start_ppid) {
    ::close(fd);
    return -1;
  }
  return fd;
#else
  (void)start_ppid;
  return -1;
#endif
}

asio::awaitable<void> parent_watch(pid_t start_ppid, std::function<void()> on_gone,
                                   std::chrono::milliseconds period,
                                   std::function<pid_t()> read_ppid, int parent_fd) {
  auto ex = co_await asio::this_coro::executor;
  if (parent_fd >= 0) {
    // Woken once, when the parent ends, instead of every period for as
    // long as it lives; the check below then runs at once.
    asio::posix::stream_descriptor parent(ex, parent_fd);
    std::error_code ec;
    co_await parent.async_wait(asio::posix::descriptor_base::wait_read,
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
  }
  asio::steady_timer timer(ex);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    if (read_ppid() != start_ppid) {
      util::log_line("[zr-daemon] parent gone — shutting down");
      on_gone();
      co_return;
    }
    // A late wake fires once, never a burst of catch-up ticks.
    next = std::max(next, std::chrono::steady_clock::now()) + period;
    timer.expires_at(next);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
  }
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "SIGTERM";
  }
}

asio::awaitable<void> termination_watch(std::function<void()> on_signal) {
  auto ex = co_await asio::this_coro::executor;
  asio::signal_set signals(ex);
  std::error_code ec;
  signals.add(SIGTERM, ec);
  if (ec) co_return;
  // Ctrl-C in a terminal and a closed terminal end the service as the
  // application does: with the final flush, not in the middle of a batch.
  for (int extra : {SIGINT, SIGHUP}) {
    std::error_code ignored;
    signals.add(extra, ignored);
  }
  const int signal = co_await signals.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  util::log_line(std::string("[zr-daemon] ") + signal_name(signal) + " — flushing and shutting down");
  on_signal();
}

}  // namespace

void start_parent_watch(asio::io_context& io, pid_t start_ppid, std::function<void()> on_gone,
                        std::chrono::milliseconds period, std::function<pid_t()> read_ppid) {
  int parent_fd = -1;
  if (!read_ppid) {
    read_ppid = [] { return ::getppid(); };
    parent_fd = open_parent_pidfd(start_ppid);
  }
  asio::co_spawn(io,
                 parent_watch(start_ppid, std::move(on_gone), period, std::move(read_ppid), parent_fd),
                 asio::detached);
}

void start_termination_watch(asio::io_context& io, std::function<void()> on_signal) {
  asio::co_spawn(io, termination_watch(std::move(on_signal)), asio::detached);
}

}  // namespace zr::daemon_main
