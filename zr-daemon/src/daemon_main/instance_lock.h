// The single-instance rule: one service per support folder, decided by
// advisory locks on "zr.lock" and on the folder itself, which the kernel
// drops when the process ends.
#pragma once

#include <string>

#include "util/result.h"

namespace zr::daemon_main {

// Creates `dir` with all missing parents (0777 before the umask).
// Error: the system error's text.
util::Status create_support_dir(const std::string& dir);

// Opens (creating, never truncating) the lock file for writing, close-on-exec.
// Returns the descriptor; error: the system error's text.
util::Result<int> open_lock_file(const std::string& path);

// Opens the folder itself for locking (read-only, close-on-exec). Returns
// the descriptor; error: the system error's text.
util::Result<int> open_folder_lock(const std::string& dir);

// Takes an exclusive, non-blocking flock on the whole file. False when the
// lock is held elsewhere or the call fails for any other reason. On success
// the descriptor must stay open for the life of the process.
bool try_lock(int fd);

// The same for the folder's descriptor, telling "held by another process"
// (false) from a file system that cannot lock a folder (true, nothing held):
// there the lock file alone must do, as it did before.
bool try_lock_folder(int fd);

}  // namespace zr::daemon_main
