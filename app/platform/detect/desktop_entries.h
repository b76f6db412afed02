// Desktop entries (.desktop files): an application's name in the user's
// language and whether its categories say Game. The index scans the XDG
// application folders and the Flatpak exports once and again only when one
// of those folders changed.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace app::detect::sys {

struct DesktopEntry {
  std::string id;  // file name without ".desktop", sub-folders joined by '-'
  std::string name;  // Name[locale] for the index's locale, else Name
  bool game = false;  // Categories holds Game
  std::string startupWmClass;
  std::string steamAppId;  // from an Exec that runs steam://rungameid/APPID
};

// The locale's lookup keys in the order the desktop-entry rules try them:
// for "de_DE.UTF-8@euro": "de_DE@euro", "de_DE", "de@euro", "de".
std::vector<std::string> localeKeys(std::string_view locale);

// The [Desktop Entry] group of a file's text; the name picked with
// `localeKeys`.
DesktopEntry parseDesktopEntry(std::string_view text, const std::vector<std::string>& localeKeys);

// The folders searched, most important first: $XDG_DATA_HOME/applications
// (default ~/.local/share), each $XDG_DATA_DIRS entry's applications
// (default /usr/local/share:/usr/share), then the user's and the system's
// Flatpak exports.
std::vector<std::string> applicationDirs(const char* xdgDataHome, const char* xdgDataDirs,
                                         const char* home);

class DesktopIndex {
 public:
  // `locale` as in LANG ("de_DE.UTF-8"); empty: untranslated names.
  DesktopIndex(std::vector<std::string> dirs, std::string locale);
  // The lookup tables point into the entries: moves keep them, copies would not.
  DesktopIndex(DesktopIndex&&) = default;
  DesktopIndex& operator=(DesktopIndex&&) = default;
  DesktopIndex(const DesktopIndex&) = delete;
  DesktopIndex& operator=(const DesktopIndex&) = delete;
  // The index for the running process's environment.
  static DesktopIndex forEnvironment();

  // Rescans when a folder's modification time changed since the last scan.
  void refresh();

  const DesktopEntry* byId(std::string_view id) const;  // exact, then case-blind
  const DesktopEntry* byWmClass(std::string_view wmClass) const;  // case-blind
  const DesktopEntry* bySteamApp(std::string_view appId) const;
  // The snap's entry: "NAME_NAME", else the first "NAME_*".
  const DesktopEntry* bySnap(std::string_view name) const;

 private:
  void scan();

  std::vector<std::string> dirs_;
  std::vector<std::string> localeKeys_;
  std::vector<std::timespec> stamps_;
  bool scanned_ = false;
  std::map<std::string, DesktopEntry, std::less<>> byId_;
  std::unordered_map<std::string, const DesktopEntry*> byLowerId_;
  std::unordered_map<std::string, const DesktopEntry*> byWmClass_;
  std::unordered_map<std::string, const DesktopEntry*> bySteam_;
};

}  // namespace app::detect::sys
