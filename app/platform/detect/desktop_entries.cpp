/*
 * Builds an index of .desktop files that can be searched by id, window class, Steam app id or snap
 * name. refresh() compares the folders' modification times with the stored ones and runs scan()
 * when they differ; scan() walks the folders in priority order, parses each file and then derives
 * the secondary tables from the finished map. Those tables point into the map's entries, so they
 * and any pointer a lookup returned are valid until the next scan. Lookups never rescan by
 * themselves, so refresh() has to come first.
 */
#include "platform/detect/desktop_entries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "core/detect/app_tables.h"
#include "platform/detect/proc_files.h"

namespace app::detect::sys {

// Cuts from the right: "de_DE.UTF-8@euro" loses "@euro", then ".UTF-8", and "de_DE" is split at
// the underscore into "de" and "DE".
std::vector<std::string> localeKeys(std::string_view locale) {
  std::string_view modifier;
  if (size_t at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (size_t dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
  std::string_view lang = locale, country;
  if (size_t us = locale.find('_'); us != std::string_view::npos) {
    lang = locale.substr(0, us);
    country = locale.substr(us + 1);
  }
  std::vector<std::string> keys;
  // No keys means no translation can match, so parseDesktopEntry keeps the plain Name. "C.UTF-8"
  // arrives here as "C".
  if (lang.empty() || lang == "C" || lang == "POSIX") return keys;
  const std::string l(lang), c(country), m(modifier);
  if (!c.empty() && !m.empty()) keys.push_back(l + "_" + c + "@" + m);
  if (!c.empty()) keys.push_back(l + "_" + c);
  if (!m.empty()) keys.push_back(l + "@" + m);
  keys.push_back(l);
  return keys;
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value with the desktop-entry escapes (\s \n \t \r \\) resolved.
std::string unescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash at the very end has nothing to escape and is copied as it is. An unknown escape
    // drops the backslash and keeps the character, which also turns a doubled backslash into one.
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

// Compares whole trimmed items, so "Gameplay;" does not match "Game". The last item needs no
// closing semicolon, because a missing one is taken as the end of the list.
bool listHas(std::string_view list, std::string_view item) {
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(';', pos);
    if (end == std::string_view::npos) end = list.size();
    if (trim(list.substr(pos, end - pos)) == item) return true;
    pos = end + 1;
  }
  return false;
}

std::string steamAppIdIn(std::string_view exec) {
  constexpr std::string_view kMark = "steam://rungameid/";
  const size_t at = exec.find(kMark);
  if (at == std::string_view::npos) return {};
  size_t end = at + kMark.size();
  while (end < exec.size() && exec[end] >= '0' && exec[end] <= '9') ++end;
  return std::string(exec.substr(at + kMark.size(), end - at - kMark.size()));
}

}  // namespace

DesktopEntry parseDesktopEntry(std::string_view text, const std::vector<std::string>& keys) {
  DesktopEntry e;
  bool inMain = false;
  std::string plainName;
  // For keys {"de_AT", "de"} this starts at 2; Name[de] lowers it to 1 and Name[de_AT] to 0. Only
  // ranks below the current best are tried, so a weaker translation later in the file cannot
  // replace a better one.
  size_t bestRank = keys.size();  // lower is better; keys.size() = not found
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header switches this off, which keeps the Name of a [Desktop Action …]
      // group from overwriting the application's own.
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "Name") {
      // Held apart from e.name because the plain Name may come before or after the translations;
      // it is used only if none of them matched.
      plainName = unescape(value);
    } else if (key.starts_with("Name[") && key.back() == ']') {
      // Drops the five characters of "Name[" and the closing bracket: "Name[de]" has 8 characters,
      // so 2 are taken from position 5.
      const std::string_view loc = key.substr(5, key.size() - 6);
      for (size_t rank = 0; rank < bestRank; ++rank) {
        if (keys[rank] == loc) {
          bestRank = rank;
          e.name = unescape(value);
          break;
        }
      }
    } else if (key == "Categories") {
      e.game = listHas(value, "Game");
    } else if (key == "StartupWMClass") {
      e.startupWmClass = unescape(value);
    } else if (key == "Exec") {
      e.steamAppId = steamAppIdIn(value);
    }
  }
  if (bestRank == keys.size()) e.name = plainName;
  return e;
}

// Unset and empty variables are treated alike. With neither a data home nor a home folder, the two
// per-user folders are left out.
std::vector<std::string> applicationDirs(const char* xdgDataHome, const char* xdgDataDirs,
                                         const char* home) {
  const std::string h = home && *home ? home : "";
  std::string dataHome = xdgDataHome && *xdgDataHome ? xdgDataHome : "";
  if (dataHome.empty() && !h.empty()) dataHome = h + "/.local/share";
  std::vector<std::string> dirs;
  if (!dataHome.empty()) dirs.push_back(dataHome + "/applications");
  const std::string dataDirs = xdgDataDirs && *xdgDataDirs ? xdgDataDirs : "/usr/local/share:/usr/share";
  size_t pos = 0;
  while (pos <= dataDirs.size()) {
    size_t end = dataDirs.find(':', pos);
    if (end == std::string::npos) end = dataDirs.size();
    // Empty items are skipped, so "/a::/b" adds two folders and not a "/applications" at the root.
    if (end > pos) dirs.push_back(dataDirs.substr(pos, end - pos) + "/applications");
    pos = end + 1;
  }
  if (!dataHome.empty()) dirs.push_back(dataHome + "/flatpak/exports/share/applications");
  dirs.push_back("/var/lib/flatpak/exports/share/applications");
  return dirs;
}

DesktopIndex::DesktopIndex(std::vector<std::string> dirs, std::string locale)
    : dirs_(std::move(dirs)), localeKeys_(localeKeys(locale)) {}

DesktopIndex DesktopIndex::forEnvironment() {
  std::string locale;
  // The usual precedence for message language: the first variable that is set and not empty
  // decides.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(var); v && *v) {
      locale = v;
      break;
    }
  }
  return DesktopIndex(
      applicationDirs(std::getenv("XDG_DATA_HOME"), std::getenv("XDG_DATA_DIRS"), std::getenv("HOME")),
      locale);
}

void DesktopIndex::refresh() {
  std::vector<std::timespec> stamps;
  stamps.reserve(dirs_.size());
  for (const auto& dir : dirs_) {
    struct stat st {};
    // A folder that cannot be examined gets a zero stamp, so its appearing later counts as a
    // change.
    stamps.push_back(::stat(dir.c_str(), &st) == 0 ? st.st_mtim : std::timespec{});
  }
  // With no folders both stamp lists are empty and equal; scanned_ still makes the first call
  // scan.
  const bool same = scanned_ && stamps.size() == stamps_.size() &&
                    std::equal(stamps.begin(), stamps.end(), stamps_.begin(),
                               [](const std::timespec& a, const std::timespec& b) {
                                 return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
                               });
  if (same) return;
  // The stamps were read before the scan, so a folder changed during it carries a newer time and
  // is scanned again at the next refresh().
  stamps_ = std::move(stamps);
  scan();
}

void DesktopIndex::scan() {
  scanned_ = true;
  // This destroys the entries the other three tables point to, so all of them are emptied
  // together.
  byId_.clear();
  byLowerId_.clear();
  byWmClass_.clear();
  bySteam_.clear();
  std::string text;
  // Depth-first; a sub-folder's entries get "sub-" before their name.
  std::function<void(const std::string&, const std::string&, int)> walk =
      [&](const std::string& dir, const std::string& prefix, int depth) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) return;
        // Names are collected first and the folder closed before descending, so only one directory
        // handle is open at a time however deep the walk goes.
        std::vector<std::pair<std::string, bool>> names;
        while (dirent* e = ::readdir(d)) {
          const std::string name = e->d_name;
          if (name == "." || name == "..") continue;
          bool isDir = e->d_type == DT_DIR;
          // Some file systems do not report the type in the listing; only then is a stat spent on
          // it.
          if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
          }
          names.emplace_back(name, isDir);
        }
        ::closedir(d);
        for (const auto& [name, isDir] : names) {
          const std::string path = dir + "/" + name;
          if (isDir) {
            // The depth limit ends the walk three levels below a listed folder. For
            // "games/chess.desktop" the prefix becomes "games-" and the id "games-chess".
            if (depth < 3) walk(path, prefix + name + "-", depth + 1);
            continue;
          }
          if (!name.ends_with(".desktop")) continue;
          const std::string id = prefix + name.substr(0, name.size() - 8);
          // Checked before reading, so a shadowed file costs nothing. An unreadable file claims no
          // id and leaves it to a later folder.
          if (byId_.count(id)) continue;  // an earlier folder wins
          if (!readWholeFile(path, text)) continue;
          DesktopEntry entry = parseDesktopEntry(text, localeKeys_);
          entry.id = id;
          byId_.emplace(id, std::move(entry));
        }
      };
  for (const auto& dir : dirs_) walk(dir, "", 0);
  // Runs after the walk, when the map is complete; map nodes keep their addresses. emplace keeps
  // the first entry for a key, so when two entries share a lowercased id or class, the one whose
  // id sorts first wins.
  for (const auto& [id, entry] : byId_) {
    byLowerId_.emplace(lowercase(id), &entry);
    if (!entry.startupWmClass.empty()) byWmClass_.emplace(lowercase(entry.startupWmClass), &entry);
    if (!entry.steamAppId.empty()) bySteam_.emplace(entry.steamAppId, &entry);
  }
}

// The exact match goes first, so two ids that differ only in case can both be reached.
const DesktopEntry* DesktopIndex::byId(std::string_view id) const {
  if (auto it = byId_.find(id); it != byId_.end()) return &it->second;
  auto it = byLowerId_.find(lowercase(id));
  return it == byLowerId_.end() ? nullptr : it->second;
}

const DesktopEntry* DesktopIndex::byWmClass(std::string_view wmClass) const {
  auto it = byWmClass_.find(lowercase(wmClass));
  return it == byWmClass_.end() ? nullptr : it->second;
}

const DesktopEntry* DesktopIndex::bySteamApp(std::string_view appId) const {
  auto it = bySteam_.find(std::string(appId));
  return it == bySteam_.end() ? nullptr : it->second;
}

const DesktopEntry* DesktopIndex::bySnap(std::string_view name) const {
  const std::string exact = std::string(name) + "_" + std::string(name);
  if (auto it = byId_.find(exact); it != byId_.end()) return &it->second;
  const std::string prefix = std::string(name) + "_";
  // Ids with a common prefix are neighbours in the sorted map, so the first key not below "NAME_"
  // is the only candidate to test. The underscore keeps "zoom" from matching "zoom-client_…".
  auto it = byId_.lower_bound(prefix);
  if (it != byId_.end() && it->first.starts_with(prefix)) return &it->second;
  return nullptr;
}

}  // namespace app::detect::sys
