/*
 * Feeds literal texts to the parsers and compares the extracted values, so no real process or file
 * is needed. Besides well-formed input, the cases cover misleading names, cut-off lines and absent
 * keys.
 */
#include "platform/detect/proc_files.h"

#include <gtest/gtest.h>

namespace app::detect::sys {
namespace {

TEST(ParseStat, CountsFieldsFromTheLastParenthesis) {
  auto tricky = parseStat(
      "112 (a) (b) S 1 112 112 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 6100 1000 10 0\n");
  ASSERT_TRUE(tricky);
  EXPECT_EQ(tricky->comm, "a) (b");
  EXPECT_EQ(tricky->ppid, 1);
  // After ppid 1 come 17 fields, from 112 to the 0 before 6100, so 6100 is the start time.
  EXPECT_EQ(tricky->startTime, 6100u);

  auto spaced = parseStat("7 (Web Content) R 4242 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 9 0 123456 0");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->comm, "Web Content");
  EXPECT_EQ(spaced->ppid, 4242);
  EXPECT_EQ(spaced->startTime, 123456u);

  EXPECT_FALSE(parseStat(""));
  // Parentheses are present but the text stops after the state, so the ppid field is empty.
  EXPECT_FALSE(parseStat("9 (x) S"));
  EXPECT_FALSE(parseStat("9 x S 1 2 3"));
}

TEST(ProcFiles, EnvironCmdlineCgroupAndFlatpakInfo) {
  using namespace std::string_literals;
  // The s suffix builds the string with its length; converting a plain literal would stop at the
  // first NUL.
  const std::string env = "HOME=/home/ana\0SteamAppId=570\0SteamAppIdX=1\0EMPTY=\0"s;
  EXPECT_EQ(environValue(env, "SteamAppId"), "570");
  EXPECT_EQ(environValue(env, "HOME"), "/home/ana");
  EXPECT_EQ(environValue(env, "EMPTY"), "");
  EXPECT_EQ(environValue(env, "Steam"), std::nullopt);
  EXPECT_EQ(environValue("", "HOME"), std::nullopt);

  EXPECT_EQ(splitCmdline("java\0-jar\0game.jar\0"s), (std::vector<std::string>{"java", "-jar", "game.jar"}));
  // Without any NUL the whole text is one argument.
  EXPECT_EQ(splitCmdline("rewritten title"), (std::vector<std::string>{"rewritten title"}));

  EXPECT_EQ(cgroupPath("0::/user.slice/app.slice/app-gnome-x-1.scope\n"),
            "/user.slice/app.slice/app-gnome-x-1.scope");
  EXPECT_EQ(cgroupPath("12:cpu,cpuacct:/\n1:name=systemd:/user.slice/app-kde-y-2.scope\n"),
            "/user.slice/app-kde-y-2.scope");
  EXPECT_EQ(cgroupPath(""), "");

  EXPECT_EQ(flatpakInfoName("[Application]\nname=org.example.Game\nruntime=x\n"), "org.example.Game");
  EXPECT_EQ(flatpakInfoName("[Runtime]\nname=org.freedesktop.Platform\n"), "");
}

}  // namespace
}  // namespace app::detect::sys
