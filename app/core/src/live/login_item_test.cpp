/*
 * Checks the choice of the autostart path and then the reading of real files, rewritten case by
 * case in a temporary directory.
 */
#include "live/login_item.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace app::live {
namespace {

TEST(LoginItem, AutostartEntry) {
  EXPECT_EQ(autostartEntryPath(std::string("/x/cfg"), "/home/u"), "/x/cfg/autostart/Korvanelle.desktop");
  EXPECT_EQ(autostartEntryPath(std::string(""), "/home/u"), "/home/u/.config/autostart/Korvanelle.desktop");
  EXPECT_EQ(autostartEntryPath(std::nullopt, "/home/u"), "/home/u/.config/autostart/Korvanelle.desktop");

  // The process id keeps test processes running at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("login-item-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Korvanelle.desktop").string();
  EXPECT_FALSE(autostartEntryEnabled(path));  // absent
  struct Case {
    const char* content;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=korvanelle\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n", true},
  };
  for (const auto& c : cases) {
    // The unnamed stream closes at the end of this statement, so the content is on file before it
    // is read back; trunc drops the previous case's text.
    std::ofstream(path, std::ios::trunc) << c.content;
    EXPECT_EQ(autostartEntryEnabled(path), c.enabled) << c.content;
  }
  // Runs even after a failed EXPECT, which does not end the test.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace app::live
