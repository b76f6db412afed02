// Whether the application starts at login: on Linux an XDG autostart entry
// for it that exists and is not hidden. Read when the general settings
// section is sent; the switch that writes the entry belongs to the shell.
#pragma once

#include <optional>
#include <string>

namespace app::live {

// <config>/autostart/Korvanelle.desktop, <config> being $XDG_CONFIG_HOME when
// set and not empty, else `home` + "/.config".
std::string autostartEntryPath(const std::optional<std::string>& xdgConfigHome,
                               const std::string& home);
// The same from the environment.
std::string autostartEntryPath();

// True when the file can be read and its desktop-entry group does not say
// "Hidden=true".
bool autostartEntryEnabled(const std::string& path);

}  // namespace app::live
