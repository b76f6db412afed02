// For tests of the handler's asynchronous side: runs handle() to its answer
// on an io_context of its own, on the calling thread.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "handler/daemon_handler.h"

namespace zr::handler::testing {

inline korvanelle::v1::Response handle_to_answer(DaemonHandler& handler, korvanelle::v1::Request request) {
  asio::io_context io;
  korvanelle::v1::Response answer;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { answer = co_await handler.handle(std::move(request)); }, asio::detached);
  io.run();
  return answer;
}

}  // namespace zr::handler::testing
