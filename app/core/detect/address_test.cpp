/*
 * Runs isRoutablePublic over tables of host text and expected verdicts, one table each for IPv4,
 * IPv6 and IPv4-mapped addresses. Many rows sit just inside or just outside a range, so a shifted
 * bound flips at least one of them. Each failure prints the host, which identifies the row.
 */
#include "core/detect/address.h"

#include <gtest/gtest.h>

namespace app::detect {
namespace {

TEST(IsRoutablePublic, IPv4Ranges) {
  const struct {
    const char* host;
    bool expected;
  } cases[] = {
      {"8.8.8.8", true},
      {"198.18.0.1", true},  // benchmarking range passes
      {"0.1.2.3", false},
      {"10.0.0.1", false},
      {"127.0.0.1", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"100.63.255.255", true},
      {"100.64.0.1", false},
      {"100.127.255.255", false},
      {"100.128.0.1", true},
      {"169.254.1.1", false},
      {"172.15.255.255", true},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"192.0.2.5", false},
      {"192.0.3.5", true},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"", false},
      {"1.2.3", false},
      {"game.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRoutablePublic(c.host), c.expected) << c.host;
}

// febf::1 is the top of the link-local block and fec0::1 lies just past it. "2001:db8" has too few
// groups without "::", and inet_pton refuses a zone suffix such as %eth0.
TEST(IsRoutablePublic, IPv6Ranges) {
  const struct {
    const char* host;
    bool expected;
  } cases[] = {
      {"2606:4700::1111", true},
      {"2001:2::1", true},
      {"::", false},
      {"::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", true},
      {"fc00::1", false},
      {"fd00::1", false},
      {"ff02::1", false},
      {"2001:db8::1", false},
      {"2001:db9::1", true},
      {"2001:db8", false},
      {"fe80::1%eth0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRoutablePublic(c.host), c.expected) << c.host;
}

// An IPv4 peer of an IPv6 socket keeps its IPv4 verdict: a Java game's LAN
// or loopback peer is not a public server.
TEST(IsRoutablePublic, MappedAddressesFollowTheIPv4Rules) {
  const struct {
    const char* host;
    bool expected;
  } cases[] = {
      {"::ffff:10.0.0.1", false},   {"::ffff:127.0.0.1", false},  {"::ffff:192.168.0.9", false},
      {"::ffff:100.64.0.1", false}, {"::ffff:192.0.2.1", false},  {"::ffff:0.0.0.0", false},
      {"::ffff:8.8.8.8", true},     {"::ffff:198.18.0.1", true},  {"::FFFF:100.128.0.1", true},
      {"::ffff:a00:1", false},  // the same address written in hex words
  };
  for (const auto& c : cases) EXPECT_EQ(isRoutablePublic(c.host), c.expected) << c.host;
}

}  // namespace
}  // namespace app::detect
