// Earlier versions kept every shared file in ~/Library/Application
// Support/Korvanelle. A history kept there is moved once into the data
// folder at start-up, before the store opens, so that nobody loses it and
// no "Library" folder stays behind in the home folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zr::daemon_main {

// Moves everything in `old_dir` but the lock and the socket into `data_dir`
// (created when missing), the database's main file last so that a move
// broken off half-way is finished by the next start; then deletes the
// lock and the socket, `old_dir`, and the folders above it up to
// `stop_at` (exclusive) that are left empty.
// Does nothing (nullopt) when `old_dir` holds no "zr.sqlite". Leaves
// everything in place, and says why, when the old folder is not trusted
// (folder_check's rule), when an older service still holds its lock, or
// when `data_dir` already holds a database. A name already taken in
// `data_dir` is left in the old folder.
// Returns the one line to log: what was moved, or why it was not.
std::optional<std::string> move_old_folder(const std::filesystem::path& old_dir,
                                           const std::filesystem::path& data_dir,
                                           const std::filesystem::path& stop_at);

}  // namespace zr::daemon_main
