/*
 * Tests the parser on literal texts, then the folder choice in a temporary home that gains folders
 * and files step by step. Each expectation there rests on what was created before it, so the order
 * of the steps matters. The environment is changed last and put back at the end.
 */
#include "util/desktop_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(DesktopDir, ReadsTheUserDirsFileAsTheDesktopDoes) {
  struct Case {
    const char* text;
    std::optional<std::string> desktop;
  };
  const Case cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/ana/Desktop"},
      {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
       "/home/ana/Schreibtisch"},
      {"  XDG_DESKTOP_DIR = \"/srv/desk top/\"", "/srv/desk top"},
      {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\\\"\n", "/home/ana/My \"Desk\\"},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", "/home/ana"},
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", "/home/ana"},
      {"XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"\n", "/home/ana/B"},
      {"XDG_DESKTOP_DIR=\"relative/Desktop\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOMEX/Desktop\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=$HOME/Desktop\n", std::nullopt},
      {"#XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
      {"XDG_DESKTOP_DIRS=\"$HOME/Desktop\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zr::util::desktop_from_user_dirs(c.text, "/home/ana"), c.desktop) << c.text;
  }
}

TEST(DesktopDir, TheNamedFolderElseDesktopElseHome) {
  // A writable array, because mkdtemp replaces the X's in place with the name it created.
  char tmpl[] = "/tmp/zr-desktop-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path home = tmpl;
  // Kept apart from .config, so that the two files can name different folders and the result shows
  // which one was read.
  const fs::path config = home / "conf";
  fs::create_directories(config);

  // Nothing on disk yet: the home folder.
  EXPECT_EQ(zr::util::desktop_dir_for(home, std::nullopt), home.string());
  fs::create_directories(home / "Desktop");
  EXPECT_EQ(zr::util::desktop_dir_for(home, std::nullopt), (home / "Desktop").string());

  // The file under ~/.config, and one under XDG_CONFIG_HOME instead.
  fs::create_directories(home / ".config");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
  EXPECT_EQ(zr::util::desktop_dir_for(home, std::nullopt), home.string());  // Bureau is missing
  fs::create_directories(home / "Bureau");
  EXPECT_EQ(zr::util::desktop_dir_for(home, std::nullopt), (home / "Bureau").string());
  std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
  EXPECT_EQ(zr::util::desktop_dir_for(home, config.string()), (home / "Desktop").string());
  // A relative or empty XDG_CONFIG_HOME is ignored.
  EXPECT_EQ(zr::util::desktop_dir_for(home, "conf"), (home / "Bureau").string());
  EXPECT_EQ(zr::util::desktop_dir_for(home, ""), (home / "Bureau").string());

  // From the environment.
  const char* savedHome = std::getenv("HOME");
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  // Copied, since the setenv calls below may invalidate the pointers getenv returned.
  const std::string oldHome = savedHome ? savedHome : "";
  const std::string oldConfig = savedConfig ? savedConfig : "";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(zr::util::desktop_dir(), (home / "Desktop").string());
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(zr::util::desktop_dir(), (home / "Bureau").string());
  if (savedHome) ::setenv("HOME", oldHome.c_str(), 1); else ::unsetenv("HOME");
  // Already unset above, so only an earlier value needs restoring.
  if (savedConfig) ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  fs::remove_all(home);
}

}  // namespace
