/*
 * Checks how a configured custom target becomes an endpoint, using fake resolvers for the
 * selection rules and the log line. The system resolver is called only with numeric hosts, and the
 * time-out is tested on run_bounded directly with a sleeping lookup, so the tests need no name
 * service.
 */
#include "store/custom_target.h"

#include <gtest/gtest.h>

#include <thread>

namespace handler {
namespace {

using engine::IpAddress;
using std::chrono::milliseconds;

korvanelle::v1::Config with_target(bool enabled, const std::string& label, const std::string& host, uint32_t port) {
  korvanelle::v1::Config c;
  auto* t = c.mutable_custom_target();
  t->set_enabled(enabled);
  t->set_label(label);
  t->set_host(host);
  t->set_port(port);
  return c;
}

// Dereferences the parse result unchecked, so it is meant only for valid literals.
IpAddress addr(const char* text) { return *IpAddress::parse(text); }

TEST(CustomTarget, LiteralsNamesAndTheirRules) {
  // A fake resolver: "dual.example" has an IPv6 then an IPv4 address,
  // "v6only.example" only IPv6; anything else nothing.
  std::vector<std::string> asked;
  // Records each host it is asked for, which later proves which cases got as far as resolving. The
  // IPv6 address of "dual.example" comes first, so the case without a port passes only if that
  // entry is skipped.
  HostResolver fake = [&](const std::string& host, uint16_t) -> std::vector<IpAddress> {
    asked.push_back(host);
    if (host == "dual.example") return {addr("2001:db8::5"), addr("198.51.100.5")};
    if (host == "v6only.example") return {addr("2001:db8::6")};
    return {};
  };
  struct {
    const char* name;
    korvanelle::v1::Config config;
    std::optional<std::string> want;  // "label|address|port"
    // Only a host that was looked up and gave no usable address is logged; an absent, disabled or
    // empty target stays silent.
    bool logs;
  } cases[] = {
      {"no section", korvanelle::v1::Config{}, std::nullopt, false},
      {"disabled", with_target(false, "", "192.0.2.7", 1), std::nullopt, false},
      {"no host", with_target(true, "Game", "", 1), std::nullopt, false},
      {"IPv4 literal, port capped", with_target(true, "", "192.0.2.7", 70000), "192.0.2.7|192.0.2.7|65535", false},
      {"IPv6 literal", with_target(true, "Lobby", "2001:db8::1", 3074), "Lobby|2001:db8::1|3074", false},
      {"name with a port: first of either family", with_target(true, "", "dual.example", 3074),
       "dual.example|2001:db8::5|3074", false},
      {"name without a port: first IPv4", with_target(true, "", "dual.example", 0), "dual.example|198.51.100.5|0",
       false},
      {"IPv6 only with a port", with_target(true, "", "v6only.example", 443), "v6only.example|2001:db8::6|443", false},
      {"IPv6 only without a port", with_target(true, "", "v6only.example", 0), std::nullopt, true},
      {"bracketed IPv6 is a name", with_target(true, "", "[2001:db8::1]", 1), std::nullopt, true},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    auto t = custom_target_from_config(c.config, fake);
    std::string err = ::testing::internal::GetCapturedStderr();
    std::optional<std::string> got;
    // Without a target `got` stays nullopt and so compares equal to a `want` of nullopt.
    if (t) got = t->label + "|" + t->address.to_string() + "|" + std::to_string(t->port);
    EXPECT_EQ(got, c.want) << c.name;
    if (c.logs) {
      EXPECT_EQ(err, "[zr-daemon] custom target host \"" + c.config.custom_target().host() + "\" did not resolve\n")
          << c.name;
    } else {
      EXPECT_EQ(err, "") << c.name;
    }
  }
  // Literals never reach the resolver.
  EXPECT_EQ(asked, (std::vector<std::string>{"dual.example", "dual.example", "v6only.example", "v6only.example",
                                             "[2001:db8::1]"}));
}

TEST(CustomTarget, HostIsQuotedWithEscapesInTheLogLine) {
  ::testing::internal::CaptureStderr();
  // The quote and the line break must both come out escaped, leaving the real newline only at the
  // end.
  custom_target_from_config(with_target(true, "", "bad\"host\n", 0),
                            [](const std::string&, uint16_t) { return std::vector<IpAddress>{}; });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[zr-daemon] custom target host \"bad\\\"host\\n\" did not resolve\n");
}

// Numeric hosts go through getaddrinfo without asking any name service, so
// this checks the address conversion without a packet leaving the machine.
TEST(ResolveHost, ConvertsBothFamilies) {
  auto v4 = resolve_host("127.0.0.1", 80);
  ASSERT_EQ(v4.size(), 1u);
  EXPECT_EQ(v4[0].to_string(), "127.0.0.1");
  EXPECT_FALSE(v4[0].v6);
  auto v6 = resolve_host("::1", 0);
  // A single entry also depends on the socket type hint in resolve_host.
  ASSERT_EQ(v6.size(), 1u);
  EXPECT_EQ(v6[0].to_string(), "::1");
  EXPECT_TRUE(v6[0].v6);
}

TEST(RunBounded, ASlowLookupIsGivenUpAfterTheTimeout) {
  auto started = std::chrono::steady_clock::now();
  // The lookup sleeps for 400 ms against a limit of 50 ms. Returning in under 300 ms proves that
  // the call did not wait for the thread, and leaves room for a slow machine.
  auto r = run_bounded(
      [] {
        std::this_thread::sleep_for(milliseconds(400));
        return std::vector<IpAddress>{};
      },
      milliseconds(50));
  EXPECT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(300));
  // The opposite case: a lookup that ends in time hands over its result.
  auto quick = run_bounded([] { return std::vector<IpAddress>{addr("192.0.2.1")}; }, milliseconds(2000));
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->size(), 1u);
}

}  // namespace
}  // namespace handler
