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
// caller owns the returned descriptor.
util::Result<int> bind_unix_listener(const std::string& path);

}  // namespace zr::daemon_main
