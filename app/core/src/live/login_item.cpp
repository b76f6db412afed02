/*
 * Finds the application's autostart entry and decides from its text whether it is in force. The
 * path comes from the environment or the home directory; the file is then scanned line by line,
 * tracking which group the current line belongs to.
 */
#include "live/login_item.h"

#include <cstdlib>
#include <fstream>

#include "util/support_dir.h"

namespace app::live {

std::string autostartEntryPath(const std::optional<std::string>& xdgConfigHome,
                               const std::string& home) {
  const std::string base =
      xdgConfigHome && !xdgConfigHome->empty() ? *xdgConfigHome : home + "/.config";
  return base + "/autostart/Korvanelle.desktop";
}

std::string autostartEntryPath() {
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  return autostartEntryPath(xdg ? std::optional<std::string>(xdg) : std::nullopt,
                            util::home_dir());
}

bool autostartEntryEnabled(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Each group header resets the flag, so a Hidden key in a later group has no effect.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (inEntry && line.rfind("Hidden", 0) == 0) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // The prefix test above also admits longer keys, so the whole key is compared here. "Hidden
      // = true" is trimmed to "Hidden" and "true" first.
      if (key == "Hidden" && value == "true") return false;
    }
  }
  return true;
}

}  // namespace app::live
