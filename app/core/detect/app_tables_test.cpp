/*
 * Follows the steps the detector takes with an application: lowercase the id, work out whether it
 * is marked as a game, then ask for its kind and score. The first test drives those steps from a
 * table, so ids may be written there in their natural case. The second checks the launcher, ignore
 * and friendly-name lookups directly.
 */
#include "core/detect/app_tables.h"

#include <gtest/gtest.h>

namespace app::detect {
namespace {

TEST(AppTables, Classification) {
  // Holds "/steamapps/common/", so it marks the application as a game and lifts "steam:730" from
  // the 1100 of a bare prefix to 1200.
  const std::string steamGame =
      "/home/ana/.local/share/Steam/steamapps/common/Counter-Strike Global "
      "Offensive/game/bin/linuxsteamrt64/cs2";
  const struct {
    const char* id;
    bool desktopGame;
    std::vector<std::string> paths;
    std::optional<ActivityKind> kind;
    int64_t score;
  } cases[] = {
      {"steam:730", false, {steamGame}, ActivityKind::game, 1200},
      {"steam:4000000", false, {"/opt/tools/tool"}, ActivityKind::game, 1100},  // prefix only
      {"net.minecraft.client.main.Main", false, {}, ActivityKind::game, 1200},
      {"lab-game", true, {}, ActivityKind::game, 1200},
      {"lab-game", false, {}, std::nullopt, 0},
      {"supertux2", false, {"/usr/games/supertux2"}, ActivityKind::game, 1200},
      {"Hades.exe", false, {"/home/ana/Games/Heroic/Hades/x64/Hades.exe"}, ActivityKind::game,
       1200},
      {"etr", false, {"/USR/LOCAL/GAMES/etr"}, ActivityKind::game, 1200},
      {"us.zoom.Zoom", false, {}, ActivityKind::call, 1000},
      {"discord", false, {}, ActivityKind::call, 1000},
      {"com.discordapp.Discord", false, {}, ActivityKind::call, 1000},
      {"snap.zoom-client", false, {}, ActivityKind::call, 1000},
      {"teams-for-linux", false, {}, ActivityKind::call, 1000},
      {"org.gnome.TextEditor", false, {"/usr/bin/gnome-text-editor"}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // The tables hold lowercase ids and compare exactly; "us.zoom.Zoom" would miss its entry
    // without this step.
    const std::string id = lowercase(c.id);
    const bool marked = isGameApplication(c.desktopGame, c.paths);
    EXPECT_EQ(activityKind(id, marked), c.kind) << c.id;
    // A score needs a kind, so the 0 in rows without one is only a filler and isn't compared.
    if (c.kind) {
      EXPECT_EQ(appScore(*c.kind, id, marked), c.score) << c.id;
    }
  }
}

TEST(AppTables, LaunchersIgnoredAndFriendlyNames) {
  for (const char* id : {"steam", "com.valvesoftware.Steam", "steamwebhelper", "heroic",
                         "net.lutris.Lutris", "minecraft-launcher", "EpicGamesLauncher.exe",
                         "Battle.net.exe", "RiotClientServices.exe"}) {
    EXPECT_TRUE(isLauncher(lowercase(id))) << id;
  }
  for (const char* id : {"gnome-shell", "plasmashell", "org.gnome.Nautilus", "Thunar", "korvanelle"}) {
    EXPECT_TRUE(isIgnored(lowercase(id))) << id;
  }
  // Launcher lookup compares whole ids, so the "steam" entry doesn't swallow a game that Steam
  // started.
  EXPECT_FALSE(isLauncher("steam:730"));
  EXPECT_FALSE(isIgnored("discord"));
  EXPECT_EQ(friendlyName("com.discordapp.discord"), "Discord");
  EXPECT_EQ(friendlyName("us.zoom.zoom"), "Zoom");
  EXPECT_EQ(friendlyName("lab-game"), std::nullopt);
}

}  // namespace
}  // namespace app::detect
