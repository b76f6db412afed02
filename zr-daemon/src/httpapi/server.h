// The loopback HTTP endpoint's listener and connections, on the service's
// asio runtime. One request per connection; see request.h for the answers.
//
// Hardened against other local users, who can all reach 127.0.0.1: each
// connection gets a read deadline, at most `max_connections` are open at once
// (when full, the connection that has waited longest for its request line is
// dropped to make room, so idle sockets cannot lock out real clients), and
// running out of descriptors backs off instead of spinning.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "httpapi/request.h"
#include "util/log_line.h"

namespace asio {
class io_context;
}

namespace zr::httpapi {

using LogFn = util::LogFn;

struct Limits {
  size_t max_connections = 32;
  // Time to receive the request line; what has arrived by then is the request.
  std::chrono::milliseconds read_deadline{5000};
  // Time to hand the answer to the client.
  std::chrono::milliseconds write_deadline{5000};
};

// Listens on 127.0.0.1:`port` (SO_REUSEADDR, backlog 128) and serves `site`
// on `io` for as long as `io` runs; one task per connection.
// Logs "[zr-daemon] protected http api on 127.0.0.1:{port}" and returns the
// bound port, or logs "[zr-daemon] http api failed to start on {port}: {error}"
// and returns nullopt. Port 0 lets the kernel choose (tests only: the
// configured port goes through effective_port first).
std::optional<uint16_t> serve_site(asio::io_context& io, uint16_t port, Site site, LogFn log,
                                   Limits limits = {});

}  // namespace zr::httpapi
