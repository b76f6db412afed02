/*
 * Sets up a listening Unix socket, then accepts on it in a coroutine that suspends only when the
 * queue is empty or resources have run out. Each turn tries accept first and waits for readability
 * only on EAGAIN or EINTR, so a queued burst is drained without waits between. The handler runs
 * inline, so a slow one delays the next accept.
 */
#include "daemon_main/accept_loop.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "daemon_main/unix_listener.h"
#include "util/log_line.h"

namespace zr::daemon_main {
namespace {

bool out_of_resources(int e) {
  return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

}  // namespace

asio::awaitable<error::IpcError> serve_unix(std::string path, AcceptedHandler on_accept) {
  auto ex = co_await asio::this_coro::executor;
  if (auto st = prepare_socket_path(path); !st) co_return error::IpcError::io(st.error());
  auto bound = bind_unix_listener(path);
  if (!bound) co_return error::IpcError::io(bound.error());

  using proto = asio::local::stream_protocol;
  proto::acceptor acceptor(ex);
  std::error_code ec;
  // The acceptor owns the descriptor only once assign succeeds; until then it must be closed by
  // hand.
  acceptor.assign(proto(), *bound, ec);
  if (ec) {
    ::close(*bound);
    co_return error::IpcError::io(ec.message());
  }

  asio::steady_timer backoff(ex);
  bool failing = false;  // inside a run of failed accepts: logged once
  for (;;) {
    int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      const int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
        co_await acceptor.async_wait(proto::acceptor::wait_read,
                                     asio::redirect_error(asio::use_awaitable, ec));
        // The listener itself is broken: nothing more will ever be accepted.
        if (ec) co_return error::IpcError::io(ec.message());
        continue;
      }
      if (!failing) util::log_line(std::string("[zr-ipc] accept error: ") + std::strerror(e));
      failing = true;
      // The connection that could not be accepted stays queued and keeps the listener readable, so
      // only a timer can pause the loop here. Other errors are retried at once.
      if (out_of_resources(e)) {
        backoff.expires_after(std::chrono::milliseconds(100));
        co_await backoff.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      continue;
    }
    // A success ends the run, so a later failure is logged again.
    failing = false;
    proto::socket sock(ex);
    sock.assign(proto(), fd, ec);
    if (ec) {
      ::close(fd);
      util::log_line("[zr-ipc] accept error: " + ec.message());
      continue;
    }
    on_accept(std::move(sock));
  }
}

}  // namespace zr::daemon_main
