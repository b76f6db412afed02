// The service's start-up sequence and its run until shutdown.
#pragma once

namespace zr::daemon_main {

// Runs the whole start-up sequence and then serves the socket. Never
// returns: it ends the process with status 0 (another instance holds the
// lock, or an orderly shutdown) or 1 (a fatal start-up or server error).
[[noreturn]] void run_service();

}  // namespace zr::daemon_main
