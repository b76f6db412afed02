#include "core/netmon/sysfs_link.h"

#include <gtest/gtest.h>

namespace app::netmon {
namespace {

using Kind = Context::NetworkKind;

// The folder holds a few interfaces as the kernel shows them (only the
// files that matter here).
TEST(ClassifyLink, FixtureFolders) {
  const std::filesystem::path root = NETMON_FIXTURES_DIR "/sys-class-net";
  struct Case {
    const char* name;
    LinkClass want;
  };
  const Case cases[] = {
      {"wlan0", {Kind::wifi, false}},     // phy80211 link (its target need not exist)
      {"wext0", {Kind::wifi, false}},     // wireless folder
      {"eth0", {Kind::ethernet, false}},  // type 1
      {"veth0", {Kind::ethernet, false}}, // virtual Ethernet is type 1 too
      {"tun0", {Kind::other, true}},      // type 65534 with tun_flags
      {"wg0", {Kind::other, true}},       // WireGuard: type 65534 alone
      {"ppp0", {Kind::other, true}},      // type 512
      {"tap0", {Kind::ethernet, true}},   // type 1 with tun_flags
      {"lo", {Kind::other, false}},       // type 772
      {"garbled", {Kind::other, false}},  // unreadable type
      {"missing0", {Kind::other, false}},
      {"", {Kind::other, false}},
      {"..", {Kind::other, false}},
      {"../sys-class-net/eth0", {Kind::other, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyLink(root, c.name), c.want) << c.name;
}

}  // namespace
}  // namespace app::netmon
