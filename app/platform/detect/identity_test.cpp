/*
 * Checks that a process gets the same stable id whichever evidence is available, working up from
 * string parsing to whole processes. The early tests feed literal cgroup paths, argument lists and
 * hand-filled evidence to the parsers and to the resolver, so they touch no files. The last one
 * runs the full path over a recorded process tree: evidence is gathered for a pid, turned into an
 * application record with the desktop index, and the record is then judged by the core's game
 * tables. A missing result is an expected outcome in several cases, not an error.
 */
#include "platform/detect/identity.h"

#include <gtest/gtest.h>

#include "core/detect/app_tables.h"

namespace app::detect::sys {
namespace {

// Root of both the fixture desktop entries and the fixture /proc tree, so the results do not
// depend on what is running or installed on the test machine.
const std::string kFixtures = DETECT_FIXTURES_DIR;

TEST(Identity, AppUnitsAndSnapNames) {
  const std::string base = "/user.slice/user-1000.slice/user@1000.service/app.slice/";
  EXPECT_EQ(appUnitOf(base + "app-gnome-discord-12345.scope")->id, "discord");
  EXPECT_EQ(appUnitOf(base + "app-gnome-discord-12345.scope")->launcher, "gnome");
  EXPECT_EQ(appUnitOf(base + "app-flatpak-com.discordapp.Discord-99.scope")->launcher, "flatpak");
  // Without a launcher part the id follows "app-" directly, and the last dash still cuts off the
  // random part, here "4".
  EXPECT_EQ(appUnitOf(base + "app-org.kde.dolphin-4.scope")->id, "org.kde.dolphin");
  // The split at dashes has to come before the unescaping. Undone first, \x2d would add a dash,
  // and the name would split into launcher "org.prismlauncher.PrismLauncher" and id "nightly".
  EXPECT_EQ(appUnitOf(base + "app-org.prismlauncher.PrismLauncher\\x2dnightly-1.scope")->id,
            "org.prismlauncher.PrismLauncher-nightly");
  EXPECT_EQ(appUnitOf(base + "app-gnome-org.gnome.Terminal@7f2a.service")->id, "org.gnome.Terminal");
  // A slice is a group of units, not an application's own unit, so the "app-" prefix alone is not
  // enough.
  EXPECT_EQ(appUnitOf(base + "app-dbus\\x2d:1.2\\x2dorg.a.B.slice"), std::nullopt);
  EXPECT_EQ(appUnitOf("/init.scope"), std::nullopt);
  // The name ends at the second dot, not at a dash: "zoom-client" stays whole.
  EXPECT_EQ(snapNameOf(base + "snap.zoom-client.zoom-3f2c.scope"), "zoom-client");
  EXPECT_EQ(snapNameOf(base + "snap.discord.discord.service"), "discord");
  EXPECT_EQ(snapNameOf("/init.scope"), "");
  EXPECT_EQ(desktopIdOf("/usr/share/applications/org.a.B.desktop"), "org.a.B");
  // Only a real desktop suffix is dropped; the last dotted part of a bare id belongs to the id.
  EXPECT_EQ(desktopIdOf("org.a.B"), "org.a.B");
}

TEST(Identity, GenericRuntimesNameTheirProgram) {
  // The rows turn on which options take a value: "a.jar:b.jar" after -cp and "ignore" after -W are
  // not the program. Options after the program are its own, so the second -jar and the late -m
  // change nothing. A module path "org.game/org.game.Main" yields the part after the slash, and
  // Electron's resources/app.asar yields the directory above it.
  const struct {
    const char* exe;
    std::vector<std::string> args;
    std::optional<std::string> program;
  } cases[] = {
      {"wine64-preloader", {"C:\\Games\\Lab\\LabGame.EXE"}, "C:\\Games\\Lab\\LabGame.EXE"},
      {"wine", {"wine", "--debug", "/home/a/game.exe", "-windowed"}, "/home/a/game.exe"},
      {"wine64-preloader", {"/usr/bin/wine64-preloader", "/usr/bin/wine64"}, std::nullopt},
      {"mono", {"mono", "--debug", "Terraria.exe"}, "Terraria.exe"},
      {"java", {"java", "-Xmx2G", "-cp", "a.jar:b.jar", "net.minecraft.client.main.Main", "--demo"},
       "net.minecraft.client.main.Main"},
      {"java", {"java", "-Dx=y", "-jar", "/opt/game/Game.jar", "-jar"}, "/opt/game/Game.jar"},
      {"java", {"java", "-p", "mods", "-m", "org.game/org.game.Main"}, "org.game.Main"},
      {"java", {"java", "-version"}, std::nullopt},
      {"python3.11", {"python3", "-u", "/usr/games/lab.py", "-m", "x"}, "/usr/games/lab.py"},
      {"python3", {"python3", "-W", "ignore", "-m", "labgame", "--fast"}, "labgame"},
      {"python3", {"python3", "-c", "import game"}, std::nullopt},
      {"electron", {"electron", "--no-sandbox", "/usr/lib/slack/resources/app.asar"}, "/usr/lib/slack"},
      {"node", {"node", "-r", "ts-node/register", "server.js"}, "server.js"},
      {"node", {"node", "-e", "1"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(isGenericRuntime(c.exe)) << c.exe;
    // The failure message reads the last argument, so each row needs at least one.
    EXPECT_EQ(runtimeProgram(c.exe, c.args), c.program) << c.exe << " " << c.args.back();
  }
  // Names that merely begin like a runtime must not match, while a version suffix as in
  // "python3.11" above does.
  for (const char* exe : {"steam", "cs2", "pythonista", "javaw.exe", "nodejs-tool"}) {
    EXPECT_FALSE(isGenericRuntime(exe)) << exe;
  }
}

TEST(Identity, ResolutionOrder) {
  // One record is stripped step by step: each change disables the current winner, so the next
  // expected id shows which source ranks below it. The order of these statements is therefore part
  // of the test.
  IdentityEvidence all;
  all.flatpakId = "org.example.Game";
  all.snapName = "game";
  all.steamAppId = "570";
  // The leading empty entry must be passed over, not taken as the id.
  all.desktopIds = {"", "lab-game"};
  all.wmClass = "LabGame";
  all.executable = "lab-game-bin";
  EXPECT_EQ(resolveIdentity(all)->id, "org.example.Game");
  all.flatpakId = "com.valvesoftware.Steam";  // a launcher's sandbox yields
  EXPECT_EQ(resolveIdentity(all)->id, "snap.game");
  all.snapName = "";
  EXPECT_EQ(resolveIdentity(all)->id, "steam:570");
  // "0" counts as no Steam app, so the desktop entry wins.
  all.steamAppId = "0";
  EXPECT_EQ(resolveIdentity(all)->id, "lab-game");
  all.desktopIds = {};
  EXPECT_EQ(resolveIdentity(all)->id, "LabGame");
  all.wmClass = "";
  EXPECT_EQ(resolveIdentity(all)->id, "lab-game-bin");
  all.executable = "python3";
  all.arguments = {"python3", "-c", "x"};
  EXPECT_EQ(resolveIdentity(all), std::nullopt);  // nothing stable: asked again next poll
  all.arguments = {"python3", "/opt/lab/run_game.py"};
  auto program = resolveIdentity(all);
  EXPECT_EQ(program->id, "run_game.py");
  EXPECT_EQ(program->programPath, "/opt/lab/run_game.py");
  all.executable = "wine64-preloader";
  // The id is the part after the last backslash, while the program path keeps its drive letter and
  // gets forward slashes.
  all.arguments = {"Z:\\home\\ana\\Games\\Heroic\\Hades\\Hades.exe"};
  program = resolveIdentity(all);
  EXPECT_EQ(program->id, "Hades.exe");
  EXPECT_EQ(program->programPath, "Z:/home/ana/Games/Heroic/Hades/Hades.exe");
}

// Each fixture process under tests/fixtures/detect/proc, with the fixture
// desktop entries and a German locale.
TEST(Identity, FixtureProcesses) {
  DesktopIndex desktop(applicationDirs((kFixtures + "/home/.local/share").c_str(),
                                       (kFixtures + "/share").c_str(), "/nonexistent"),
                       "de_DE.UTF-8");
  desktop.refresh();
  // Pid 104 appears twice with different window hints: the GTK id replaces "lab-game", and with it
  // go the entry's label and game category. In rows without an id, the label and both flags are
  // never compared.
  const struct {
    int32_t pid;
    WindowHints hints;
    std::optional<std::string> id;
    const char* label;
    bool desktopGame;
    bool game;  // the core's verdict from the id and the evidence
  } cases[] = {
      {101, {}, "com.discordapp.Discord", "Discord", false, false},
      {102, {"zoom", "", ""}, "snap.zoom-client", "Zoom Workplace", false, false},
      // a Steam game inside Steam's Flatpak is the game, not the launcher
      {103, {"dota2", "", ""}, "steam:570", "Dota 2", true, true},
      // launched from its own desktop file
      {104, {"LabGame", "", ""}, "lab-game", "Labor-Arena", true, true},
      // started from a terminal: the terminal's launch traces do not count
      {105, {"SuperTux2", "", ""}, "SuperTux2", "SuperTux 2", true, true},
      // heads its own app scope
      {106, {}, "discord", "Discord", false, false},
      // a Wine game inside Heroic's scope: named by its .exe, a game by its path
      {107, {}, "Hades.exe", "Hades.exe", false, true},
      {108, {"heroic", "", ""}, "heroic", "heroic", false, false},
      // Java's toolkit class says nothing; the main class does
      {109, {"sun-awt-X11-XFramePeer", "", ""}, "net.minecraft.client.main.Main", "java", false, true},
      // the window's own application id comes before the launch traces
      {104, {"LabGame", "org.example.Other", ""}, "org.example.Other", "LabGame", false, false},
      {110, {}, std::nullopt, "", false, false},
      {111, {}, std::nullopt, "", false, false},
  };
  for (const auto& c : cases) {
    const auto ev = gatherEvidence(kFixtures + "/proc", c.pid, c.hints);
    const auto app = describeApp(c.pid, ev, desktop);
    // A mismatch ends the test here, so past the next line both the record and the expected id
    // hold a value.
    ASSERT_EQ(app.has_value(), c.id.has_value()) << c.pid;
    if (!app) continue;
    EXPECT_EQ(app->pid, c.pid);
    EXPECT_EQ(app->id, *c.id) << c.pid;
    EXPECT_EQ(app->label, c.label) << c.pid;
    EXPECT_EQ(app->desktopSaysGame, c.desktopGame) << c.pid;
    const std::string lower = lowercase(app->id);
    const bool marked = isGameApplication(app->desktopSaysGame, app->paths);
    // Only game or not is compared, so a call application such as Discord counts as false like any
    // other kind.
    EXPECT_EQ(activityKind(lower, marked) == ActivityKind::game, c.game) << c.pid;
  }
}

}  // namespace
}  // namespace app::detect::sys
