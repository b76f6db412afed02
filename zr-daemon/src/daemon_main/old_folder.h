// Earlier versions kept every shared file in ~/Library/Application
// Support/Korvanelle. A history kept there is moved once into the data
// folder at start-up, before the store opens, so that nobody loses it and
// no "Library" folder stays behind in the home folder.
//
// The move is all or nothing: the old database is checkpointed (its -wal
// folded in) while its lock is held, then placed under its final name by
// one rename, or, across file systems, copied to a temporary name beside
// it, synced and renamed; the old file goes only once the new one is whole.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace zr::daemon_main {

struct OldFolderMove {
  enum class Outcome {
    // No old database: nothing to do, nothing to say.
    kNothing,
    // Moved; `line` says so.
    kMoved,
    // Left where it is for good reason that a later start will find again
    // (a symbolic link, another owner, a database already in the data
    // folder, an untrusted folder): `line` says why; the service goes on
    // with the data folder.
    kLeft,
    // Left where it is for now (an older service still runs on it, or the
    // move failed, e.g. on a full disk): `line` says why and `notice` is
    // what the user is shown. The service must not start a database in the
    // data folder, or the next start could not move the history.
    kWaiting,
  };
  Outcome outcome = Outcome::kNothing;
  std::string line;
  std::string notice;
};

// What a test replaces to make the move fail where a real disk would.
struct MoveHooks {
  // Copies instead of renaming even on one file system.
  bool always_copy = false;
  // The write of the copy; default ::write.
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  // The user the files must belong to; default geteuid().
  uid_t me = static_cast<uid_t>(-1);
};

// The notice while an older service holds the old database.
inline constexpr const char* kOlderServiceNotice = "an older Korvanelle service is still running";

// Moves the history in `old_dir` into `data_dir`, which must exist: the
// database first, then every other regular file but the lock and the socket
// (a name already taken in `data_dir` stays in the old folder); then the
// lock, the socket, `old_dir` and, when left empty, the "Application
// Support" and "Library" folders above it (never anything higher, whatever
// form HOME takes).
OldFolderMove move_old_folder(const std::filesystem::path& old_dir,
                              const std::filesystem::path& data_dir, const MoveHooks& hooks = {});

// True when nothing holds the lock of `old_dir` any longer (an older
// service has stopped); takes and releases it.
bool old_lock_free(const std::filesystem::path& old_dir);

}  // namespace zr::daemon_main
