// Whether a support folder can be trusted with the socket, the database and
// the lock. Another user who owns the folder, or who may write into it or
// into a folder above it, could replace "zr.sock" and sit between the
// application and the service; with HOME unset the folder lies under /tmp,
// where anyone may have created it first.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace zr::daemon_main {

// Why `dir` must not be used by the user `me`, or nothing when it may:
//  - the folder itself (symbolic links followed) must be owned by `me` and
//    writable by neither group nor others: "owned by uid {u}, not {me}",
//    "writable by group or others (mode {octal})";
//  - each folder above it (and each symbolic link on the way) must be owned
//    by `me` or root, and writable by others only when sticky, as /tmp is:
//    "{quoted path} above it is owned by uid {u}",
//    "{quoted path} above it is writable by others".
// A folder that cannot be examined is reported with the system's text.
std::optional<std::string> untrusted_folder_reason(const std::string& dir, uid_t me);

}  // namespace zr::daemon_main
