// Whether the application starts at login: on Linux an XDG autostart entry
// for it that exists and is not hidden. EngineClient reads it when the
// general settings section is sent; the General settings switch toggles it
// through XdgLoginItem.
#pragma once

#include <optional>
#include <string>

#include "core/desktop/login_item.h"

namespace app::live {

// <config>/autostart/Korvanelle.desktop, <config> being $XDG_CONFIG_HOME when
// set and not empty, else `home` + "/.config".
std::string autostartEntryPath(const std::optional<std::string>& xdgConfigHome,
                               const std::string& home);
// The same from the environment.
std::string autostartEntryPath();

// True when the file can be read, its desktop-entry group says neither
// "Hidden=true" nor "X-GNOME-Autostart-enabled=false" (how GNOME switches
// an entry off), and the program its Exec names by an absolute path exists
// (an entry left pointing at a deleted checkout starts nothing at login).
bool autostartEntryEnabled(const std::string& path);

// The program an entry's Exec starts, its first word as desktops read it
// (string escapes, then the quoting rules); nothing without a readable Exec.
std::optional<std::string> autostartEntryProgram(const std::string& path);

// One Exec argument as the Desktop Entry rules want it in the file: quoted
// whole, '"', '`', '$' and '\' escaped inside the quotes, '%' doubled, then
// the string escapes of the value (backslash, newline, tab, return).
std::string desktopExecArgument(const std::string& arg);

// The autostart entry that starts the executable at `exe` (an absolute path).
std::string autostartEntryText(const std::string& exe);

// The running executable's absolute path; empty when it cannot be read.
std::string runningExecutable();
// The path /proc/self/exe names, without the " (deleted)" the kernel adds
// once the file was replaced (a package upgrade while running): the new
// executable sits at the same path.
std::string executableFromProcLink(std::string link);

// The login item as an XDG autostart entry. Enabling writes the entry for
// `exe` atomically (a temporary file in the same folder, renamed over);
// disabling removes it. A failure writes one line
// "[Korvanelle] login-item toggle failed: <what>" to the system log.
class XdgLoginItem final : public desktop::LoginItem {
 public:
  // The entry of the environment (autostartEntryPath()) for the running
  // executable.
  XdgLoginItem();
  XdgLoginItem(std::string path, std::string exe);

  bool isEnabled() const override;
  bool setEnabled(bool wanted) override;

  // At the application's start: an entry that is switched on but starts
  // another program (a copy built in a checkout, a copy since deleted) is
  // pointed at this executable, keeping the entry's other lines and the
  // Exec's arguments, so the copy the user runs is the one that starts at
  // login. One system-log line says what changed, or why it could not.
  // Returns the program the entry started before, when it was changed.
  std::optional<std::string> adoptEntry();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string exe_;
};

}  // namespace app::live
