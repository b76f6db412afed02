#include "core/detect/app_tables.h"

#include <algorithm>
#include <array>
#include <utility>

namespace app::detect {
namespace {

template <size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view id) {
  return std::find(table.begin(), table.end(), id) != table.end();
}

constexpr std::array<std::string_view, 15> kIgnored = {
    "korvanelle",
    // desktop shells and panels
    "gnome-shell", "plasmashell", "xfce4-panel", "xfdesktop",
    // file managers: desktop id, window class or executable
    "org.gnome.nautilus", "nautilus", "org.kde.dolphin", "dolphin", "thunar", "org.xfce.thunar",
    "nemo", "caja", "pcmanfm", "pcmanfm-qt"};

constexpr std::array<std::string_view, 20> kLaunchers = {
    // Steam: desktop id / class / executable, its web helper, Flatpak, snap.
    // Its desktop entry says Game, so only this table keeps it out.
    "steam", "steamwebhelper", "com.valvesoftware.steam", "snap.steam",
    // Heroic, Lutris and the Minecraft launcher, native and Flatpak
    "heroic", "com.heroicgameslauncher.hgl", "lutris", "net.lutris.lutris", "minecraft-launcher",
    "com.mojang.minecraft",
    // the big Windows launchers under Wine, by their executable
    "steam.exe", "epicgameslauncher.exe", "battle.net.exe", "battle.net launcher.exe",
    "riotclientservices.exe", "galaxyclient.exe", "ubisoftconnect.exe", "upc.exe", "eadesktop.exe",
    "origin.exe"};

constexpr std::array<std::string_view, 1> kKnownGames = {
    // Minecraft: Java Edition, by the main class its java runtime runs
    "net.minecraft.client.main.main"};

// Anything Steam started with an app id is a game (or a tool Steam runs as
// one).
constexpr std::array<std::string_view, 1> kGameIdPrefixes = {"steam:"};

// Cloud gaming runs in a browser on Linux; browser-hosted applications are
// left out, so there is nothing to list.
constexpr std::array<std::string_view, 0> kCloudGaming = {};

constexpr std::array<std::string_view, 17> kCallApps = {
    // Zoom: class / executable / desktop id, Flatpak, snap
    "zoom", "us.zoom.zoom", "snap.zoom-client",
    // Discord
    "discord", "com.discordapp.discord", "snap.discord",
    // Slack
    "slack", "com.slack.slack", "snap.slack",
    // Mumble (Debian's desktop id, upstream's and the Flatpak's)
    "mumble", "info.mumble.mumble",
    // Skype
    "skypeforlinux", "com.skype.client", "snap.skype",
    // Teams for Linux
    "teams-for-linux", "com.github.ismaelmartinez.teams_for_linux", "snap.teams-for-linux"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kFriendlyNames = {{
    {"zoom", "Zoom"},
    {"us.zoom.zoom", "Zoom"},
    {"snap.zoom-client", "Zoom"},
    {"discord", "Discord"},
    {"com.discordapp.discord", "Discord"},
    {"snap.discord", "Discord"},
    {"slack", "Slack"},
    {"com.slack.slack", "Slack"},
    {"snap.slack", "Slack"},
    {"mumble", "Mumble"},
    {"info.mumble.mumble", "Mumble"},
    {"skypeforlinux", "Skype"},
    {"com.skype.client", "Skype"},
    {"snap.skype", "Skype"},
    {"teams-for-linux", "Teams for Linux"},
    {"com.github.ismaelmartinez.teams_for_linux", "Teams for Linux"},
    {"snap.teams-for-linux", "Teams for Linux"},
}};

constexpr std::array<std::string_view, 4> kInstallMarkers = {"/steamapps/common/", "/usr/games/",
                                                             "/usr/local/games/", "/games/heroic/"};

}  // namespace

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isIgnored(std::string_view lowerId) { return in(kIgnored, lowerId); }
bool isLauncher(std::string_view lowerId) { return in(kLaunchers, lowerId); }

bool hasGameInstallMarker(std::string_view path) {
  const std::string lower = lowercase(path);
  return std::any_of(kInstallMarkers.begin(), kInstallMarkers.end(),
                     [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

bool isGameApplication(bool desktopSaysGame, const std::vector<std::string>& paths) {
  return desktopSaysGame || std::any_of(paths.begin(), paths.end(), hasGameInstallMarker);
}

std::optional<ActivityKind> activityKind(std::string_view lowerId, bool markedGame) {
  const bool prefixed = std::any_of(kGameIdPrefixes.begin(), kGameIdPrefixes.end(),
                                    [&](std::string_view p) { return lowerId.starts_with(p); });
  if (in(kKnownGames, lowerId) || prefixed || markedGame) return ActivityKind::game;
  if (in(kCloudGaming, lowerId)) return ActivityKind::cloudGaming;
  if (in(kCallApps, lowerId)) return ActivityKind::call;
  return std::nullopt;
}

int64_t appScore(ActivityKind kind, std::string_view lowerId, bool markedGame) {
  switch (kind) {
    case ActivityKind::call:
      return 1000;
    case ActivityKind::cloudGaming:
      return 1100;
    case ActivityKind::game:
      return in(kKnownGames, lowerId) || markedGame ? 1200 : 1100;
  }
  return 0;
}

std::optional<std::string> friendlyName(std::string_view lowerId) {
  for (const auto& [id, name] : kFriendlyNames) {
    if (id == lowerId) return std::string(name);
  }
  return std::nullopt;
}

}  // namespace app::detect
