// The user's desktop folder, where the diagnostics archive is written. The
// service resolves it from the environment it inherited from the
// application, so both name the same folder:
//
//   1. XDG_DESKTOP_DIR in <config>/user-dirs.dirs, <config> being
//      XDG_CONFIG_HOME when it is an absolute path, else HOME/.config;
//   2. otherwise HOME/Desktop (what `xdg-user-dir DESKTOP` answers);
//   3. the home folder itself when that folder does not exist.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zr::util {

// The desktop folder a user-dirs.dirs text names, read as the desktop's
// own readers do: a line XDG_DESKTOP_DIR="$HOME/<path>" or "/<path>",
// backslash escapes inside the quotes, the last such line winning,
// trailing slashes dropped. Nothing when no line names it.
std::optional<std::string> desktop_from_user_dirs(std::string_view text, const std::string& home);

// Steps 1 to 3 for the given home and XDG_CONFIG_HOME (nullopt: unset);
// reads the file and looks at the disk.
std::string desktop_dir_for(const std::string& home, const std::optional<std::string>& config_home);

// The same from the environment; HOME as home_dir() reads it.
std::string desktop_dir();

}  // namespace zr::util
