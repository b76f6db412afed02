/*
 * Resolves the desktop folder in layers: the environment supplies the home and config folders,
 * user-dirs.dirs is loaded from the config folder, and its text is parsed line by line. Parsing
 * works on strings alone; the disk is touched only to read that file and to check the chosen
 * folder.
 */
#include "util/desktop_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/support_dir.h"

namespace zr::util {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKey = "XDG_DESKTOP_DIR";

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// One line's value, or nothing when the line does not set the desktop.
std::optional<std::string> line_value(std::string_view line, const std::string& home) {
  skip_blanks(line);
  if (line.substr(0, kKey.size()) != kKey) return std::nullopt;
  line.remove_prefix(kKey.size());
  skip_blanks(line);
  // XDG_DESKTOP_DIRS passes the prefix test above and is turned away here, as its S is not an
  // equals sign.
  if (line.empty() || line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  skip_blanks(line);
  if (line.empty() || line.front() != '"') return std::nullopt;
  line.remove_prefix(1);

  std::string path;
  if (line.substr(0, 5) == "$HOME") {
    line.remove_prefix(5);
    if (!line.empty() && line.front() == '/') {
      line.remove_prefix(1);
    } else if (!line.empty() && line.front() != '"') {
      return std::nullopt;  // "$HOMEX" is no path of the home folder
    }
    path = home;
    // Any slash after $HOME is already consumed, so one is put back unless home ends in one.
    if (path.empty() || path.back() != '/') path.push_back('/');
  } else if (line.empty() || line.front() != '/') {
    return std::nullopt;  // only absolute and home-relative paths count
  }
  for (size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
    // The backslash is dropped and the next character taken as it is, so an escaped quote does not
    // end the value.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    path.push_back(line[i]);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::optional<std::string> desktop_from_user_dirs(std::string_view text, const std::string& home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a last line break `end` is npos, and end + 1 would wrap to 0 and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (auto value = line_value(line, home)) found = std::move(value);
  }
  return found;
}

std::string desktop_dir_for(const std::string& home, const std::optional<std::string>& config_home) {
  const fs::path config = config_home && !config_home->empty() && config_home->front() == '/'
                              ? fs::path(*config_home)
                              : fs::path(home) / ".config";
  std::optional<std::string> named;
  if (std::ifstream in{config / "user-dirs.dirs"}) {
    std::ostringstream text;
    text << in.rdbuf();
    named = desktop_from_user_dirs(text.str(), home);
  }
  // HOME/Desktop is tried only when no line names a folder; a named one that is missing leads
  // straight to home.
  const std::string desktop = named ? *named : (fs::path(home) / "Desktop").string();
  std::error_code ec;
  return fs::is_directory(desktop, ec) ? desktop : home;
}

std::string desktop_dir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return desktop_dir_for(home_dir(), config ? std::optional<std::string>(config) : std::nullopt);
}

}  // namespace zr::util
