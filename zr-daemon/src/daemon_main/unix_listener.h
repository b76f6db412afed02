// Binding the service's Unix-domain socket. The socket path is shared with
// the application, so what is found there decides whether we may bind.
#pragma once

#include <string>

#include "util/result.h"

namespace zr::daemon_main {

// Looks at the path without following a final symbolic link: a socket left
// by an earlier run is removed; anything else (regular file, directory,
// symbolic link, whatever it points to) is refused with
// "refusing to replace non-socket path: {path}"; nothing there is fine.
// Errors are the text after "I/O error: ".
util::Status prepare_socket_path(const std::string& path);

// Binds a close-on-exec, non-blocking stream listener to `path`, listens
// with the largest backlog and sets the file's mode to 0600. A path too long
// for a socket address fails with the system's "name too long" text. The
// caller owns the returned descriptor. The file bound is remembered for
// remove_own_socket.
util::Result<int> bind_unix_listener(const std::string& path);

// Removes the socket file this process bound last, only while its path
// still names that very file (same device and inode): a newer service that
// replaced it keeps its own. For an orderly shutdown, so that no socket
// stays behind once the service has gone. True when a file was removed.
bool remove_own_socket();

}  // namespace zr::daemon_main
