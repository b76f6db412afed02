// The service's side of one socket connection.
//
// Request mode: read frames one by one; requests (any body but subscribe)
// go to Handler::handle and are answered in order; envelopes that are not
// requests are dropped. A subscribe request answers Ack (with its id), takes
// a receiver, replays the kept events after `since_seq` and then streams
// every newer event; the connection is never read again. The live status
// taken with the receiver goes out once, as a status response with the
// subscription's id, between the replayed events up to the receiver's
// position and the later ones: a new subscriber sees the current status at
// once.
//
// Ending: end of stream at a frame boundary (or inside the length prefix)
// closes silently; a bad length, read/decode/write error, a frame the
// shared frame budget cannot hold ("I/O error: busy: ...", see
// frame_budget.h), a body that is not whole `body_timeout` after its length
// ("I/O error: frame body not received within 10 s: {got} of {n} bytes
// arrived"; its share of the budget goes back) or any exception logs
// "[zr-ipc] connection error: {}" and closes. After the Ack, a failed
// event write or a closed broadcast closes silently. Nothing here ends the
// process.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "server/frame_budget.h"
#include "server/handler.h"
#include "util/log_line.h"

namespace zr::server {

using Socket = asio::local::stream_protocol::socket;
// Receives whole log lines, without the line break.
using LogFn = util::LogFn;

// How long a frame's body may take to arrive once its length has.
inline constexpr std::chrono::milliseconds kBodyTimeout{10'000};

asio::awaitable<void> handle_connection(Socket socket, std::shared_ptr<Handler> handler,
                                        LogFn log = util::log_line, FrameBudget& budget = service_frame_budget(),
                                        std::chrono::milliseconds body_timeout = kBodyTimeout);

// Starts handle_connection as a detached task on the socket's executor: what
// the accept loop calls for every accepted connection.
void spawn_connection(Socket socket, std::shared_ptr<Handler> handler, LogFn log = util::log_line,
                      FrameBudget& budget = service_frame_budget(),
                      std::chrono::milliseconds body_timeout = kBodyTimeout);

}  // namespace zr::server
