// The folders both programs keep their shared files in. Both programs must
// compute them by this one rule, or they would not find each other:
//  - the data folder holds what must outlive a session: the database, the
//    stream token, diagnostics snapshots;
//  - the runtime folder holds what lives only while the service runs: the
//    socket and the lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zr::util {

// What the rule reads; nullopt stands for "unset".
struct PlaceInputs {
  std::optional<std::string> home;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> xdg_runtime_dir;
  // Whether xdg_runtime_dir names a folder of the running user that only
  // that user may write into (see runtime_folder_is_mine).
  bool runtime_dir_is_mine = false;
  // The running user, for the short runtime folder.
  unsigned uid = 0;
};

struct Places {
  std::filesystem::path data;
  std::filesystem::path runtime;
  // Set when the usual runtime folder would give a socket path longer than
  // a Unix socket address holds: the folder it would have been.
  std::optional<std::filesystem::path> runtime_too_long;
};

// The most bytes of a socket path, its terminating NUL included
// (sizeof sockaddr_un::sun_path on Linux).
inline constexpr size_t kMaxSocketPath = 108;

// data: XDG_DATA_HOME when it is an absolute, valid UTF-8 path, else
// home_dir() joined with ".local/share"; then "Korvanelle".
// runtime: XDG_RUNTIME_DIR joined with "Korvanelle" when it is an absolute,
// valid UTF-8 path and runtime_dir_is_mine; else the data folder. A relative
// XDG value is ignored, as the XDG rules ask. When "zr.sock" in that folder
// would not fit a socket address (a long HOME without a runtime folder),
// the runtime folder is "/tmp/korvanelle-sock-<uid>-<hash of the data
// folder>" instead; whoever
// creates it makes it 0700, and the service refuses it unless it is the
// user's own (folder_check). Touches nothing on disk.
Places places_for(const PlaceInputs& in);

// The rule applied to this process's environment; the runtime folder's
// owner and mode are read from disk.
Places places();

// places().data: database, stream token, snapshots.
std::filesystem::path support_dir();
// places().runtime / "zr.sock".
std::filesystem::path socket_path();

// True when `dir` is a folder (symbolic links followed) owned by `uid` that
// neither group nor others may write into.
bool runtime_folder_is_mine(const std::string& dir, unsigned uid);

// The folder earlier versions kept every shared file in:
// home joined with "Library", "Application Support", "Korvanelle".
std::filesystem::path old_support_dir_for(const std::optional<std::string>& home);

// HOME when set and valid UTF-8, else "/tmp".
std::string home_dir();

}  // namespace zr::util
