// What kind of realtime application an application id names, from fixed
// tables of Linux ids: Flatpak ids, "snap.NAME", "steam:APPID", desktop-entry
// ids, WM_CLASS classes, executable names and the specific argument of a
// generic runtime (a Wine .exe, a Java main class). Every lookup takes the
// id lowercased.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appmodel/realtime.h"

namespace app::detect {

using ActivityKind = RealtimeDetection::ActivityKind;

// ASCII lowercase; ids are compared in this form.
std::string lowercase(std::string_view text);

// Our own application, the desktop shell and the file managers.
bool isIgnored(std::string_view lowerId);
// Game launchers and stores: never candidates, although they run games and
// keep live connections of their own.
bool isLauncher(std::string_view lowerId);

// Whether an install path (lowercased inside) holds one of the game install
// markers ("/steamapps/common/", "/usr/games/", ...).
bool hasGameInstallMarker(std::string_view path);

// The system marks the application a game: its desktop entry's categories
// say Game, or one of its paths carries an install marker.
bool isGameApplication(bool desktopSaysGame, const std::vector<std::string>& paths);

// The kind, first match wins: a game (known id, game id prefix, or marked
// by the system), then cloud gaming, then call; none otherwise.
std::optional<ActivityKind> activityKind(std::string_view lowerId, bool markedGame);

// call 1000, cloud gaming 1100, game 1200 when known or marked by the
// system, else 1100 (a game only by its id prefix).
int64_t appScore(ActivityKind kind, std::string_view lowerId, bool markedGame);

// A label of our own for ids whose window class reads poorly.
std::optional<std::string> friendlyName(std::string_view lowerId);

}  // namespace app::detect
