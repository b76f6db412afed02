// The frame layer of the application's socket client: where the service's
// socket lies, opening a connection, writing and reading one frame. A frame
// is a 4-byte big-endian length, then that many bytes of one encoded
// Envelope; bodies are 1 to 16,777,216 bytes. All calls block; the only
// bound on waiting is a time-out the caller sets on the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/link/socket_error.h"
#include "util/result.h"

namespace app::link {

inline constexpr size_t kMaxFrameBody = 16'777'216;
// The path, with its terminating NUL, must fit in this many bytes. Kept at
// the limit both programs were built around, below Linux's own 108.
inline constexpr size_t kSocketPathLimit = 104;

using zr::util::Result;
using Done = Result<void, SocketError>;

// zr::util::socket_path(): the runtime folder's "zr.sock".
std::string defaultSocketPath();

// A connected AF_UNIX stream socket, close-on-exec, without time-outs.
// pathTooLong before any connect when the path needs more than 104 bytes
// with its NUL; the socket is closed on every failure.
Result<int, SocketError> openSocket(const std::string& path);

// Connects `fd` to `path` (the same path rule); never closes `fd`.
Done connectTo(int fd, const std::string& path);

// Sets the receive and then the send time-out; results ignored.
void setTimeouts(int fd, int seconds);

// Writes one frame. frameTooLarge (nothing written) for a body above
// 16,777,216 bytes; writeFailed(errno) otherwise. Partial and interrupted
// writes continue where they stopped; never raises SIGPIPE.
Done writeFrame(int fd, std::string_view body);

// Exactly `count` bytes, or nullopt at end of stream or on any error. A
// receive time-out (EAGAIN) writes the system-log time-out line first.
std::optional<std::string> readExactStatic(int fd, size_t count);

// The event connection's reader: connectionClosed at end of stream,
// readFailed(errno) on errors; writes no log line.
Result<std::string, SocketError> readExact(int fd, size_t count);

// Big-endian length of a 4-byte prefix.
uint32_t frameLength(std::string_view prefix);

}  // namespace app::link
