// The one orderly way out of the service: hand the last samples to the
// store writer, give it a bounded time to finish, and leave.
#pragma once

#include <chrono>
#include <functional>
#include <future>

namespace zr::daemon_main {

// Queues the final sample batch and a flush marker in one hold of the engine
// mutex and returns the marker's acknowledgement. The store writer answers
// the marker only after every write queued before it.
using QueueFinalWrites = std::function<std::future<void>()>;

// How long shutdown waits for the acknowledgement.
inline constexpr std::chrono::milliseconds kFlushWait{2000};

// Runs `queue`, waits for its acknowledgement at most `wait` (an answer, a
// writer that went away and a time-out all end the wait), removes the
// socket file it bound (remove_own_socket), flushes standard error and ends
// the process with status 0 through _exit: static destructors
// must not run while pool threads still use SQLite.
[[noreturn]] void flush_and_exit(const QueueFinalWrites& queue,
                                 std::chrono::milliseconds wait = kFlushWait);

// Ends the process at once with `status` after flushing standard streams,
// for fatal errors once other threads exist.
[[noreturn]] void exit_now(int status);

}  // namespace zr::daemon_main
