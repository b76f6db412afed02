// Binding the service socket and accepting on it for the life of the process.
#pragma once

#include <functional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "error/ipc_error.h"

namespace zr::daemon_main {

using AcceptedHandler = std::function<void(asio::local::stream_protocol::socket)>;

// Clears the socket path (see prepare_socket_path), binds and accepts for
// ever, handing each connection, registered with the runtime's reactor and
// close-on-exec, to `on_accept` (which starts its own task). Comes back only
// when setting up fails, with an I/O error.
// A failed accept logs "[zr-ipc] accept error: {}" once per run of failures;
// running out of descriptors or memory backs off about 100 ms instead of
// spinning.
asio::awaitable<error::IpcError> serve_unix(std::string path, AcceptedHandler on_accept);

}  // namespace zr::daemon_main
