#include "probe/latency_target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "echo/targets.h"

namespace {

class LatencyTarget : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"ZR_TARGET", "ZR_CONTROL_A", "ZR_CONTROL_B", "ZR_DNS_HOST"}) unsetenv(v);
    zr::probe::PRIMARY_TARGET = 0;
  }
  void TearDown() override { SetUp(); }

  // Applies `text` with a resolver that knows one name; returns the log.
  std::string apply(std::string_view text) {
    std::ostringstream log;
    zr::probe::apply_primary_target(
        text,
        [](const std::string& host) -> std::optional<zr::probe::Ipv4> {
          resolved.push_back(host);
          if (host == "game.example") return 0xcb007107;  // 203.0.113.7
          return std::nullopt;
        },
        log);
    return log.str();
  }
  static inline std::vector<std::string> resolved;
};

const zr::probe::Ipv4 kDefault = zr::probe::kBuiltinControlA;

}  // namespace

TEST_F(LatencyTarget, PrecedenceOfOverridePrimaryAndDefault) {
  EXPECT_EQ(zr::probe::latency_target(), kDefault);
  zr::probe::PRIMARY_TARGET = 0xc0a8010a;
  EXPECT_EQ(zr::probe::latency_target(), 0xc0a8010au);
  setenv("ZR_TARGET", "10.0.0.1", 1);
  EXPECT_EQ(zr::probe::latency_target(), 0x0a000001u);
  for (const char* ignored : {" 10.0.0.1", "host.example", "10.0.0.1.", ""}) {
    setenv("ZR_TARGET", ignored, 1);
    EXPECT_EQ(zr::probe::latency_target(), 0xc0a8010au) << ignored;
  }
  unsetenv("ZR_TARGET");
  zr::probe::PRIMARY_TARGET = 0;
  setenv("ZR_CONTROL_A", "203.0.113.1", 1);  // the lab's control A is the default target too
  EXPECT_EQ(zr::probe::latency_target(), 0xcb007101u);
  EXPECT_EQ(zr::probe::control_a(), 0xcb007101u);
  setenv("ZR_CONTROL_A", "not-an-address", 1);
  EXPECT_EQ(zr::probe::control_a(), kDefault);
}

TEST_F(LatencyTarget, EnvironmentOverridesOfControlsAndDnsHost) {
  EXPECT_EQ(zr::probe::control_b(), zr::probe::kBuiltinControlB);
  EXPECT_EQ(zr::probe::dns_host(), zr::probe::kBuiltinDnsHost);
  setenv("ZR_CONTROL_B", "203.0.113.2", 1);
  setenv("ZR_DNS_HOST", "probe.lab.test", 1);
  EXPECT_EQ(zr::probe::control_b(), 0xcb007102u);
  EXPECT_EQ(zr::probe::dns_host(), "probe.lab.test");
  for (const char* bad : {"", "two words", "tab\there"}) {
    setenv("ZR_DNS_HOST", bad, 1);
    EXPECT_EQ(zr::probe::dns_host(), zr::probe::kBuiltinDnsHost) << bad;
  }
}

TEST_F(LatencyTarget, ApplyingPrimaryTargetsAndTheirLines) {
  const std::string def = zr::probe::ipv4_to_string(kDefault);
  // A literal with blanks around it, when none was set.
  EXPECT_EQ(apply("  192.168.1.10\t"), "[zr-daemon] primary target: " + def +
                                           " \u2192 192.168.1.10\n");
  EXPECT_EQ(zr::probe::PRIMARY_TARGET.load(), 0xc0a8010au);
  // The same again: stored, no line.
  EXPECT_EQ(apply("192.168.1.10"), "");
  // A host name: resolved, shown in parentheses.
  EXPECT_EQ(apply("game.example"),
            "[zr-daemon] primary target: 192.168.1.10 \u2192 203.0.113.7 (game.example)\n");
  // A name that does not resolve keeps the previous target.
  resolved.clear();
  EXPECT_EQ(apply("nowhere\"x"),
            "[zr-daemon] primary target \"nowhere\\\"x\" did not resolve \u2014 keeping "
            "203.0.113.7\n");
  EXPECT_EQ(zr::probe::PRIMARY_TARGET.load(), 0xcb007107u);
  // Leading zeros are not a plain literal: the text goes to the resolver.
  resolved.clear();
  apply("010.0.0.1");
  EXPECT_EQ(resolved, std::vector<std::string>{"010.0.0.1"});
  // Empty (Unicode blanks only) clears, naming the default.
  EXPECT_EQ(apply("\u3000 \u00a0"),
            "[zr-daemon] primary target: 203.0.113.7 \u2192 " + def + " (default)\n");
  EXPECT_EQ(zr::probe::PRIMARY_TARGET.load(), 0u);
  // Empty while none is set: no line. The default's own address: no line.
  EXPECT_EQ(apply(""), "");
  EXPECT_EQ(apply(def), "");
  EXPECT_EQ(zr::probe::PRIMARY_TARGET.load(), kDefault);
}

TEST(TextHelpers, Trim) {
  EXPECT_EQ(zr::probe::trim_unicode("\u2003 a b \u2029"), "a b");
  EXPECT_EQ(zr::probe::trim_unicode("\xff x"), "\xff x");  // a stray byte is not a blank
  EXPECT_EQ(zr::probe::trim_unicode(" \u00e9 "), "\u00e9");
}
