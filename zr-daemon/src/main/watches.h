// The two watches that end the service: the parent going away and the
// termination signal. Both run on the service's Asio runtime.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace asio {
class io_context;
}

namespace daemon_main {

// Every `period`, first at once, compares `read_ppid()` with `start_ppid`.
// On the first difference (the parent ended and another process, init or a
// subreaper, adopted us) logs "[zr-daemon] parent gone — shutting down" and
// calls `on_gone` on a runtime thread; the watch then ends.
void start_parent_watch(asio::io_context& io, pid_t start_ppid, std::function<void()> on_gone,
                        std::chrono::milliseconds period = std::chrono::seconds(2),
                        std::function<pid_t()> read_ppid = nullptr);

// Registers for SIGTERM. On its first delivery logs
// "[zr-daemon] SIGTERM — flushing and shutting down" and calls `on_signal`.
// When registration fails no watch exists and nothing is logged.
void start_sigterm_watch(asio::io_context& io, std::function<void()> on_signal);

}  // namespace daemon_main
