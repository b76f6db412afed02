#include "core/netmon/proc_wireless.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace app::netmon {
namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(NETMON_FIXTURES_DIR "/proc/") + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProcWireless, FixtureFiles) {
  struct Case {
    const char* file;
    const char* iface;
    std::optional<ProcWireless> want;
  };
  const Case cases[] = {
      // cfg80211 drivers: signal updated, noise never known.
      {"wireless-cfg80211", "wlp2s0", ProcWireless{-56, std::nullopt}},
      {"wireless-noise", "wlan1", ProcWireless{-71, -92}},
      {"wireless-noise", "wlan0", ProcWireless{-40, -95}},
      // Levels not in dBm (0 or above) and -256 without the dot are none.
      {"wireless-invalid", "wlan0", ProcWireless{}},
      {"wireless-invalid", "wlan2", ProcWireless{}},
      // An interface the file does not list, or one only a prefix matches.
      {"wireless-noise", "wlan", std::nullopt},
      {"wireless-cfg80211", "wlan0", std::nullopt},
      {"wireless-empty", "wlan0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseProcWireless(fixture(c.file), c.iface), c.want) << c.file << " " << c.iface;
  }
}

TEST(ProcWireless, DamagedText) {
  EXPECT_EQ(parseProcWireless("", "wlan0"), std::nullopt);
  // A listed interface with a cut-off line: known, but without figures.
  EXPECT_EQ(parseProcWireless("h1\nh2\n wlan0: 0000   54.\n", "wlan0"), ProcWireless{});
  EXPECT_EQ(parseProcWireless("h1\nh2\n wlan0: 0000 54. -5x. -9-.\n", "wlan0"), ProcWireless{});
}

}  // namespace
}  // namespace app::netmon
