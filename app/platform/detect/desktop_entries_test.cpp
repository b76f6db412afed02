/*
 * Checks locale keys, file parsing, the folder list and the index lookups. Parsing runs on literal
 * text, while the lookups run on an index built from a folder of fixture files by the helper
 * below.
 */
#include "platform/detect/desktop_entries.h"

#include <gtest/gtest.h>

namespace app::detect::sys {
namespace {

const std::string kFixtures = DETECT_FIXTURES_DIR;

// The home argument does not matter here, because a data home is given and takes its place. The
// index is refreshed before it is returned; a fresh one would find nothing.
DesktopIndex fixtureIndex(const std::string& locale) {
  DesktopIndex index(applicationDirs((kFixtures + "/home/.local/share").c_str(),
                                     (kFixtures + "/share").c_str(), "/nonexistent"),
                     locale);
  index.refresh();
  return index;
}

TEST(DesktopEntries, LocaleKeys) {
  EXPECT_EQ(localeKeys("de_DE.UTF-8@euro"),
            (std::vector<std::string>{"de_DE@euro", "de_DE", "de@euro", "de"}));
  EXPECT_EQ(localeKeys("pt_BR.UTF-8"), (std::vector<std::string>{"pt_BR", "pt"}));
  EXPECT_EQ(localeKeys("fr"), (std::vector<std::string>{"fr"}));
  // The codeset is removed before the test for "C", so this counts as the untranslated locale.
  EXPECT_TRUE(localeKeys("C.UTF-8").empty());
  EXPECT_TRUE(localeKeys("").empty());
}

TEST(DesktopEntries, ParsesTheMainGroupOnly) {
  // The second group repeats Name and Categories with other values, which would win if the parser
  // did not stop at the group's end.
  const std::string text =
      "# comment\n[Desktop Entry]\nName=Lab Arena\nName[de]=Labor-Arena\nName[de_AT]=Labor (AT)\n"
      "Categories=ActionGame;Game;\nStartupWMClass=LabGame\nExec=steam steam://rungameid/4000\n"
      "[Desktop Action x]\nName=Other\nCategories=Utility;\n";
  auto e = parseDesktopEntry(text, localeKeys("de_AT.UTF-8"));
  EXPECT_EQ(e.name, "Labor (AT)");
  EXPECT_TRUE(e.game);
  EXPECT_EQ(e.startupWmClass, "LabGame");
  EXPECT_EQ(e.steamAppId, "4000");
  // de_CH has no name of its own, so its second key "de" matches; en_US matches neither key and
  // gets the plain Name.
  EXPECT_EQ(parseDesktopEntry(text, localeKeys("de_CH")).name, "Labor-Arena");
  EXPECT_EQ(parseDesktopEntry(text, localeKeys("en_US")).name, "Lab Arena");
  // "Gameplay" is not "Game"
  EXPECT_FALSE(parseDesktopEntry("[Desktop Entry]\nCategories=Gameplay;Documentation\n", {}).game);
  // In the C++ literal the doubled backslash is one character, so the parser sees the
  // two-character escape for a space.
  EXPECT_EQ(parseDesktopEntry("[Desktop Entry]\nName=A\\sB\n", {}).name, "A B");
}

TEST(DesktopEntries, FolderOrderAndLookups) {
  const auto dirs = applicationDirs("/data/home", "/a:/b", "/home/ana");
  EXPECT_EQ(dirs, (std::vector<std::string>{"/data/home/applications", "/a/applications",
                                            "/b/applications",
                                            "/data/home/flatpak/exports/share/applications",
                                            "/var/lib/flatpak/exports/share/applications"}));
  EXPECT_EQ(applicationDirs(nullptr, nullptr, "/home/ana").front(),
            "/home/ana/.local/share/applications");
  // An empty variable counts as unset. Index 0 is the folder under /h, so index 1 is the first of
  // the default data folders.
  EXPECT_EQ(applicationDirs(nullptr, "", "/h")[1], "/usr/local/share/applications");

  const DesktopIndex index = fixtureIndex("de_DE.UTF-8");
  // ASSERT ends the test here if the entry is missing, before the next line dereferences it.
  ASSERT_TRUE(index.byId("discord"));
  EXPECT_EQ(index.byId("discord")->name, "Discord");  // the user's entry shadows the system's
  EXPECT_EQ(index.byId("Lab-Game")->name, "Labor-Arena");
  EXPECT_EQ(index.byId("games-chess")->name, "Chess Board");  // sub-folder id
  EXPECT_EQ(index.byId("com.discordapp.Discord")->name, "Discord");  // Flatpak export
  EXPECT_EQ(index.byWmClass("supertux2")->id, "supertux2");
  EXPECT_EQ(index.bySteamApp("570")->name, "Dota 2");
  EXPECT_EQ(index.bySnap("zoom-client")->name, "Zoom Workplace");
  EXPECT_EQ(index.byId("missing"), nullptr);
  EXPECT_EQ(index.bySteamApp("571"), nullptr);
}

}  // namespace
}  // namespace app::detect::sys
