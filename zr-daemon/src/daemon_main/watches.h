// The two watches that end the service: the parent going away and the
// termination signals. Both run on the service's Asio runtime.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace asio {
class io_context;
}

namespace zr::daemon_main {

// Every `period`, first at once, compares `read_ppid()` with `start_ppid`.
// On the first difference (the parent ended and another process, init or a
// subreaper, adopted us) logs "[zr-daemon] parent gone — shutting down" and
// calls `on_gone` on a runtime thread; the watch then ends.
// Without `read_ppid` (the real parent) the watch sleeps on a pidfd of the
// parent, where the kernel has them, and compares only once it has ended:
// it notices at once and does not wake while the parent lives.
void start_parent_watch(asio::io_context& io, pid_t start_ppid, std::function<void()> on_gone,
                        std::chrono::milliseconds period = std::chrono::seconds(2),
                        std::function<pid_t()> read_ppid = nullptr);

// Registers for SIGTERM, SIGINT and SIGHUP. On the first delivery of any of
// them logs "[zr-daemon] {SIGTERM|SIGINT|SIGHUP} — flushing and shutting
// down" and calls `on_signal`. When SIGTERM cannot be registered no watch
// exists and nothing is logged.
void start_termination_watch(asio::io_context& io, std::function<void()> on_signal);

}  // namespace zr::daemon_main
